// The pipeline row at the top of the split layout: where the picture comes from, the NDI output and its
// audio, each as a coloured dot, a label and a state, joined by arrows.
#include "KavoDisplayCommon/main_view/main_view.h"
#include "KavoDisplayCommon/main_view/panels/panel_drawing.h"
#include "KavoDisplayCommon/main_view/panels/panel_rules.h"
#include "platform/ndi/ndi_status.h"
#include "system/imgui/imgui_utils.h"
#include "system/imgui/ui_widgets/ui_locator.h"

namespace kd {
namespace {

bool ndi_to_recorder() {
  return kavo::platform::ndi::current_status().backend == kavo::platform::ndi::backend::recorder;
}

void draw_pipeline_item(const panel_rules::pipeline_item& item) {
  panel_drawing::status_dot(item.dot, 0.3f, 7.0f);
  ImGui::TextUnformatted(item.label_translated ? panel_drawing::tr(item.label) : item.label);
  if (item.value.empty()) return;
  ImGui::SameLine(0.0f, ImGui::Scaled(6.0f));
  const char* value = item.value_translated ? panel_drawing::tr(item.value.c_str()) : item.value.c_str();
  ImGui::TextDisabled("%s", value);
  // Tests read the row's states by their texts.
  ui::locate_last_item(value);
}

}  // namespace

void MainView::draw_pipeline_bar() {
  const int state = panel_drawing::shown_state(*this);
  const bool mismatch = plugin_version_mismatch();
  const panel_drawing::picture_size picture =
      state == 2 ? panel_drawing::size_of(processing.frame_display) : panel_drawing::picture_size{};
  const panel_rules::pipeline_item items[] = {
      panel_rules::source_item(state, mismatch, picture.width, picture.height),
      panel_rules::ndi_item(ndi.ndi_ready.load(), ndi_to_recorder(), state, mismatch),
      panel_rules::audio_item(settings.ndi_audio_enabled),
  };
  bool first = true;
  for (const panel_rules::pipeline_item& item : items) {
    if (!first) {
      ImGui::SameLine(0.0f, ImGui::Scaled(16.0f));
      ImGui::TextDisabled("\uf30b");
      ImGui::SameLine(0.0f, ImGui::Scaled(16.0f));
    }
    first = false;
    draw_pipeline_item(item);
  }
}

}  // namespace kd
