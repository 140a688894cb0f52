// An animated modal sheet that slides down from the top of the current window's content region.
#include <imgui_internal.h>

#include <cmath>

#include "system/imgui/imgui_utils.h"

namespace ImGui {
namespace {

struct sheet_state {
  ImGuiID open, value, focus_done, height;
};

// The widget's id seeds each hash, so two sheets with different titles in the same window keep
// separate state.
sheet_state state_ids(ImGuiID id) {
  return {ImHashStr("open", 0, id), ImHashStr("value", 0, id), ImHashStr("focus", 0, id), ImHashStr("height", 0, id)};
}

}  // namespace

// Returns true while any part of the sheet should be drawn, including the slide back up after
// *open turns false. Call EndWindowSheet exactly when this returns true; the early returns push
// nothing.
bool BeginWindowSheet(const char* title, bool* open, float height) {
  ImGuiWindow* parent = GetCurrentWindow();
  if (parent == nullptr || open == nullptr) return false;
  ImGuiStorage* storage = GetStateStorage();
  const sheet_state ids = state_ids(GetID(title));
  storage->SetBool(ids.open, *open);
  storage->SetFloat(ids.height, height);
  float& value = *storage->GetFloatRef(ids.value, 0.0f);
  const float target = *open ? 1.0f : 0.0f;
  // Exponential approach that does not depend on the frame rate: at 1/60 s a step covers 1 -
  // exp(-1/6), about 15% of the remaining distance, and 0.1 s covers about 63%.
  value += (target - value) * (1.0f - std::exp(-10.0f * GetIO().DeltaTime));
  // The approach never quite reaches 0, so the tail is cut off here, roughly 0.7 s after closing
  // from fully open. Clearing focus_done lets the next opening take the focus again.
  if (!*open && value < 0.001f) {
    value = 0.0f;
    storage->SetBool(ids.focus_done, false);
    return false;
  }

  const ImVec2 region_min(parent->Pos.x + GetWindowContentRegionMin().x, parent->Pos.y + GetWindowContentRegionMin().y);
  const ImVec2 region_max(parent->Pos.x + GetWindowContentRegionMax().x, parent->Pos.y + GetWindowContentRegionMax().y);
  const ImVec2 region(region_max.x - region_min.x, region_max.y - region_min.y);
  if (region.x <= 0.0f || region.y <= 0.0f) return false;
  const float sheet_width = region.x * 0.75f;
  const float sheet_height = ImMin(height, region.y);
  // Cubic ease on the part still hidden: at value 0.5 it is 0.125, so a 240 high sheet sits 30
  // above its resting place; at 1 it touches the region's top.
  const float ease = (1.0f - value) * (1.0f - value) * (1.0f - value);
  const ImVec2 sheet_min(region_min.x + (region.x - sheet_width) * 0.5f, region_min.y - ease * sheet_height);
  const ImVec2 sheet_max(sheet_min.x + sheet_width, sheet_min.y + sheet_height);

  // Behind the sheet: an invisible child over the region that takes every click, dimmed, with the
  // sheet's shadow.
  const ImVec2 cursor = GetCursorScreenPos();
  SetCursorScreenPos(region_min);
  BeginChild("##sheet_blocker", region, false,
             ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  InvisibleButton("##consume", region, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                                           ImGuiButtonFlags_MouseButtonMiddle);
  ImDrawList* behind = GetWindowDrawList();
  // Keeps the dimming and the shadow inside the content region while the sheet is still partly
  // above it.
  behind->PushClipRect(region_min, region_max, true);
  behind->AddRectFilled(region_min, region_max, IM_COL32(0, 0, 0, 77));
  behind->AddRectFilled(ImVec2(sheet_min.x, sheet_min.y - 2.0f), ImVec2(sheet_max.x, sheet_max.y + 6.0f),
                        IM_COL32(0, 0, 0, 51), 10.0f);
  behind->PopClipRect();
  EndChild();
  // Puts the parent's layout cursor back, so the blocker does not shift what the caller draws
  // next.
  SetCursorScreenPos(cursor);

  SetNextWindowPos(sheet_min);
  SetNextWindowSize(ImVec2(sheet_width, sheet_height));
  PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0f);
  PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings;
  Begin(title, nullptr, flags);
  ImGuiWindow* sheet = GetCurrentWindow();
  // A click can raise the parent over the sheet, so the sheet is brought forward again whenever no
  // item is being held.
  if (!IsAnyItemActive()) BringWindowToDisplayFront(sheet);
  bool& focus_done = *storage->GetBoolRef(ids.focus_done, false);
  // Focus is taken once per opening, when the sheet has nearly arrived, about 0.23 s after it
  // starts from 0.
  if (value > 0.9f && !focus_done) {
    SetWindowFocus();
    focus_done = true;
  }
  if (IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && IsKeyPressed(GetKeyIndex(ImGuiKey_Escape), false)) {
    *open = false;
  }

  ImDrawList* list = GetWindowDrawList();
  // The window has NoBackground, so its body is painted by hand, before the contents that must lie
  // on top.
  list->AddRectFilled(sheet_min, sheet_max, GetColorU32(ImGuiCol_PopupBg), 10.0f);
  list->AddRect(sheet_min, sheet_max, IM_COL32(0, 0, 0, 200), 10.0f, ImDrawFlags_None, 3.0f);
  list->AddRect(ImVec2(sheet_min.x + 1.5f, sheet_min.y + 1.5f), ImVec2(sheet_max.x - 1.5f, sheet_max.y - 1.5f),
                IM_COL32(255, 255, 255, 80), 10.0f, ImDrawFlags_None, 1.0f);
  list->AddRectFilled(ImVec2(sheet_min.x + 12.0f, sheet_min.y + 8.0f), ImVec2(sheet_min.x + 62.0f, sheet_min.y + 12.0f),
                      IM_COL32(255, 255, 255, 51), 2.0f);

  PushClipRect(sheet_min, sheet_max, true);
  // Starts the contents below the grip bar, which ends at y 12. The left inset of 16 matches the
  // wrap position: a 600 wide sheet wraps text between 16 and 584.
  SetCursorPos(ImVec2(16.0f, 24.0f));
  BeginGroup();
  PushTextWrapPos(sheet_width - 16.0f);
  return true;
}

// Undoes BeginWindowSheet's pushes; the count of 2 must match the style variables pushed there.
void EndWindowSheet() {
  PopTextWrapPos();
  EndGroup();
  PopClipRect();
  PopStyleVar(2);
  End();
}

}  // namespace ImGui
