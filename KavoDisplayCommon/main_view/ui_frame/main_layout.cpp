// The split layout of view mode 0: the pipeline row across the top; below it the preview with its
// status row on the left (57 % of the width) and the settings cards on the right. It fills the main
// viewport's work area, which leaves out the menu bar from the frame after the bar appears or goes.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "system/imgui/imgui_utils.h"
#include "system/imgui/ui_widgets/ui_measured_child.h"

namespace kd {
namespace {

constexpr float left_pane_share = 0.57f;
// Pixels, not scaled: the preview never shrinks below a usable strip.
constexpr float least_preview_height = 80.0f;

}  // namespace

void MainView::draw_main_layout() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  // Behind every other window: the popups and the About and Advanced windows stay above it when the
  // layout is clicked.
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                     ImGuiWindowFlags_NoNavFocus;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  const bool shown = ImGui::Begin("##KDMainLayout", nullptr, flags);
  ImGui::PopStyleVar(2);
  if (shown) {
    if (ui::detail::BeginMeasuredChild("##kd_pipeline")) draw_pipeline_bar();
    ui::detail::EndMeasuredChild();
    ImGui::Dummy(ImVec2(0.0f, ImGui::Scaled(8.0f)));

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImGuiStyle& style = ImGui::GetStyle();
    if (ImGui::BeginChild("##kd_left", ImVec2(std::floor(left_pane_share * avail.x), avail.y), false)) {
      const float status_height = 2.0f * ImGui::GetFrameHeightWithSpacing() + 2.0f * style.WindowPadding.y;
      const float left = ImGui::GetContentRegionAvail().y;
      const float preview_height = std::max(least_preview_height, left - status_height - style.ItemSpacing.y);
      if (ImGui::BeginChild("##kd_preview", ImVec2(0.0f, preview_height), true)) draw_preview_pane();
      ImGui::EndChild();
      if (ui::detail::BeginMeasuredChild("##kd_status")) draw_status_strip();
      ui::detail::EndMeasuredChild();
    }
    ImGui::EndChild();
    ImGui::SameLine();
    if (ImGui::BeginChild("##kd_right", ImVec2(0.0f, avail.y), false)) draw_settings_cards();
    ImGui::EndChild();
  }
  ImGui::End();
}

}  // namespace kd
