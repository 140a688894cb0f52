// The "Advanced" window's frame: opened from the View menu, closed by its close button; its body is
// the advanced panel.
#include <imgui.h>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "KavoDisplayCommon/translations/translations.h"
#include "core/strings/string_ring.h"
#include "system/imgui/imgui_utils.h"

namespace kd {

void MainView::draw_advanced_window() {
  if (!ui.advanced_open) return;
  ImGui::SetNextWindowSize(ImVec2(ImGui::Scaled(440.0f), 0.0f), ImGuiCond_FirstUseEver);
  const char* title =
      kavo::core::string_utils::string_format_to("{} {}", "\uf013", locale_pgettext(nullptr, "Advanced"));
  if (ImGui::Begin(title, &ui.advanced_open, ImGuiWindowFlags_AlwaysAutoResize)) draw_advanced_section();
  ImGui::End();
}

}  // namespace kd
