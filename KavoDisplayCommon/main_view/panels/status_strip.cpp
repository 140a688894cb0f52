// The status row under the preview: the connection's state, or the picture's size, the stream's frame
// rate and the signal's pixel format while receiving.
#include "KavoDisplayCommon/main_view/main_view.h"
#include "KavoDisplayCommon/main_view/panels/panel_drawing.h"
#include "KavoDisplayCommon/main_view/panels/panel_rules.h"
#include "network/wire/wire_enums.h"
#include "system/imgui/imgui_utils.h"

namespace kd {
namespace {

void status_separator() {
  ImGui::SameLine(0.0f, ImGui::Scaled(10.0f));
  ImGui::TextDisabled("\u2022");
  ImGui::SameLine(0.0f, ImGui::Scaled(10.0f));
}

}  // namespace

void MainView::draw_status_strip() {
  using panel_drawing::tr;
  const int state = panel_drawing::shown_state(*this);
  const bool mismatch = state == 2 && plugin_version_mismatch();
  if (const char* notice = panel_rules::status_row_notice(state, mismatch, connection.link_lost)) {
    ImGui::TextDisabled("%s", tr(notice));
    return;
  }
  const panel_drawing::picture_size picture = panel_drawing::size_of(processing.frame_display);
  if (picture.width > 0)
    ImGui::Text("%d \u00d7 %d", picture.width, picture.height);
  else
    ImGui::TextUnformatted(tr("Receiving"));
  const std::string rate = panel_rules::frame_rate_text(stream.stream_fps.load());
  if (rate.empty()) return;
  status_separator();
  ImGui::Text("%s fps", rate.c_str());
  status_separator();
  ImGui::TextDisabled("%s", kavo::network::pixel_format_desc(processing.last_header.signal_format));
}

}  // namespace kd
