#include "system/imgui/ui_widgets/ui_locator.h"

#include <imgui_internal.h>

#include <utility>

namespace ui {
namespace {

item_locator& installed_locator() {
  static item_locator locator;
  return locator;
}

}  // namespace

void set_item_locator(item_locator locator) { installed_locator() = std::move(locator); }

void locate_item(const char* label, const ImRect& rect) {
  const item_locator& locator = installed_locator();
  if (!locator || label == nullptr) return;
  const ImGuiWindow* window = ImGui::GetCurrentContext()->CurrentWindow;
  // Only the part inside the window's clip takes the pointer. A card that grows to fit what it shows
  // draws its new rows below its old edge for one frame, and Dear ImGui finds the window under the
  // pointer from the last frame's window rectangles: a press at the whole item's centre in the next
  // frame lands in the card's parent.
  ImRect visible = rect;
  if (window != nullptr) visible.ClipWithFull(window->ClipRect);
  if (visible.GetWidth() <= 0.0f || visible.GetHeight() <= 0.0f) return;
  locator(window != nullptr ? std::string_view(window->Name) : std::string_view(), label, visible);
}

void locate_last_item(const char* label) {
  if (!installed_locator()) return;
  locate_item(label, ImGui::GetCurrentContext()->LastItemData.Rect);
}

}  // namespace ui
