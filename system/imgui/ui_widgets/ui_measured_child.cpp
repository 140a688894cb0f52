#include "system/imgui/ui_widgets/ui_measured_child.h"

#include <imgui_internal.h>

namespace ui::detail {
namespace {

// Beside the child's identifier in the parent's storage, where a tree node of the same label keeps
// its open state.
constexpr ImGuiID measured_height_key_offset = 0x55495F48u;

}  // namespace

bool BeginMeasuredChild(const char* str_id, ImGuiWindowFlags extra_flags) {
  ImGuiWindow* parent = ImGui::GetCurrentWindow();
  const ImGuiID key = parent->GetID(str_id) + measured_height_key_offset;
  const float height = parent->StateStorage.GetFloat(key, 0.0f);
  return ImGui::BeginChild(str_id, ImVec2(0.0f, height), true,
                           ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar | extra_flags);
}

void EndMeasuredChild() {
  ImGuiWindow* child = ImGui::GetCurrentWindow();
  ImGuiWindow* parent = child->ParentWindow;
  if (!child->SkipItems && parent != nullptr) {
    // ChildId is the parent's identifier of the name BeginMeasuredChild was given.
    const float height = child->DC.CursorMaxPos.y - child->Pos.y + child->WindowPadding.y;
    parent->StateStorage.SetFloat(child->ChildId + measured_height_key_offset, height);
  }
  ImGui::EndChild();
}

}  // namespace ui::detail
