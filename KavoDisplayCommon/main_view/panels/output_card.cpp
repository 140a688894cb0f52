// The Output card's body: the NDI source's pixel format, transfer and size, and under "Advanced" the
// signal settings and masking carried into the stream and the frame-rate override. Each saved setting
// is saved at once; the transfer and the masking live in memory only.
#include "KavoDisplayCommon/main_view/main_view.h"
#include "KavoDisplayCommon/main_view/panels/output_audio_rules.h"
#include "KavoDisplayCommon/main_view/panels/panel_drawing.h"
#include "KavoDisplayCommon/main_view/panels/save_settings_key.h"
#include "network/wire/wire_enums.h"
#include "platform/ndi/ndi_status.h"
#include "system/imgui/imgui_utils.h"
#include "system/imgui/ui_widgets.h"
#include "system/imgui/ui_widgets/ui_locator.h"

namespace kd {
namespace {

using panel_drawing::save_settings_key;
using panel_drawing::tr;
namespace output_rules = output_audio_rules;

// Why nothing goes out while NDI is off. Without an NDI runtime the card says so, and never suggests
// that a connection would start a stream.
void draw_ndi_off_line() {
  const output_rules::ndi_off_line line = output_rules::ndi_off_text(kavo::platform::ndi::current_status());
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextWrapped("%s", tr(line.text));
  // Tests read which of the texts the card says.
  ui::locate_last_item(line.text);
  if (line.detail_label != nullptr && !line.detail.empty()) ImGui::TextWrapped("%s: %s", tr(line.detail_label), line.detail.c_str());
  ImGui::PopStyleColor();
}

}  // namespace

void MainView::draw_output_section() {
  const bool ready = ndi.ndi_ready.load();
  if (!ready) draw_ndi_off_line();
  ImGui::Disabler off(!ready);

  static constexpr const char* formats[] = {"RGB 8bit 4:4:4", "YUV 8bit 4:2:2", "YUV 16bit 4:2:2"};
  panel_drawing::control_row(tr("Format"));
  if (ui::Combo("##fmt", &settings.signal_fmt, formats, 3))
    save_settings_key(&OfxConfig::signal_fmt, settings.signal_fmt);

  panel_drawing::control_row(tr("Transfer"));
  int transfer = output_rules::transfer_index(ndi.ndi_eotf);
  const auto& transfers = output_rules::transfer_names;
  if (ui::Combo("##transfer", &transfer, transfers.data(), static_cast<int>(transfers.size())))
    ndi.ndi_eotf = output_rules::transfer_eotf(transfer);

  panel_drawing::control_row(tr("Scaling"));
  if (ui::BeginCombo("##scaling", output_rules::scaling_preview(settings.ndi_scaling))) {
    for (const output_rules::scaling_factor& s : output_rules::scaling_factors) {
      const bool current = s.factor == settings.ndi_scaling;
      const bool picked = ImGui::Selectable(s.label, current);
      ui::locate_last_item(s.label);
      if (current) ImGui::SetItemDefaultFocus();
      if (picked) {
        settings.ndi_scaling = s.factor;
        save_settings_key(&OfxConfig::ndi_scaling, s.factor);
      }
    }
    ui::EndCombo();
  }

  if (!ui::CollapsingHeader(tr("Advanced"))) return;
  ImGui::Indent();
  if (ui::Checkbox(tr("Apply signal settings to NDI stream"), &settings.apply_ndi_settings))
    save_settings_key(&OfxConfig::apply_ndi_settings, settings.apply_ndi_settings);
  {
    // The display processing applies the mask, which reaches the stream only with the processed
    // picture.
    ImGui::Disabler unprocessed(!settings.apply_ndi_settings);
    bool changed = ui::Checkbox(tr("Masking"), &processing.mask_enabled);
    ImGui::Disabler unmasked(!processing.mask_enabled);
    changed |= ui::SliderFloat(tr("Mask Opacity"), &processing.mask_opacity, 0.3f, 1.0f, "%.3f");
    if (changed) reprocess_last_frame();
  }
  if (ui::Checkbox(tr("Override FPS value"), &settings.fps_override))
    save_settings_key(&OfxConfig::fps_override, settings.fps_override);
  if (settings.fps_override) {
    const auto shown = static_cast<kavo::network::fps>(settings.fps_override_val);
    if (ui::BeginCombo(tr("FPS"), kavo::network::fps_desc(shown))) {
      for (int32_t i = static_cast<int32_t>(kavo::network::fps::fps_23_98);
           i <= static_cast<int32_t>(kavo::network::fps::fps_60); ++i) {
        const char* rate = kavo::network::fps_desc(static_cast<kavo::network::fps>(i));
        const bool current = i == settings.fps_override_val;
        const bool picked = ImGui::Selectable(rate, current);
        ui::locate_last_item(rate);
        if (current) ImGui::SetItemDefaultFocus();
        if (picked) {
          settings.fps_override_val = i;
          save_settings_key(&OfxConfig::fps_override_val, i);
        }
      }
      ui::EndCombo();
    }
  }
  ImGui::Unindent();
}

}  // namespace kd
