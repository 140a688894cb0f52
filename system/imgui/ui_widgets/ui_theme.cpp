/*
 * Builds one constant theme on the first call and returns it thereafter.
 */
#include "system/imgui/ui_widgets/ui_theme.h"

namespace ui {

const Theme& Theme::Get() {
  static const Theme s_theme;
  return s_theme;
}

}  // namespace ui
