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
  locator(window != nullptr ? std::string_view(window->Name) : std::string_view(), label, rect);
}

void locate_last_item(const char* label) {
  if (!installed_locator()) return;
  locate_item(label, ImGui::GetCurrentContext()->LastItemData.Rect);
}

}  // namespace ui
