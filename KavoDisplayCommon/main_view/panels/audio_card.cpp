// The Audio card's body: whether the captured audio goes with the NDI picture, from the whole machine
// or one application, the capture's status, and under "Advanced" the application's id, the NDI audio
// format and the way to the capture window. The capture's own settings are the truth for "on": a start
// or stop made in the capture window shows here on the next frame.
#include "KavoDisplayCommon/audio/capture_source_choice.h"
#include "KavoDisplayCommon/audio/capture_status_text.h"
#include "KavoDisplayCommon/audio/system_audio_capture.h"
#include "KavoDisplayCommon/audio/system_audio_capture_wnd.h"
#include "KavoDisplayCommon/main_view/main_view.h"
#include "KavoDisplayCommon/main_view/panels/output_audio_rules.h"
#include "KavoDisplayCommon/main_view/panels/panel_drawing.h"
#include "KavoDisplayCommon/main_view/panels/save_settings_key.h"
#include "core/log/logger.h"
#include "system/imgui/imgui_utils.h"
#include "system/imgui/ui_widgets.h"
#include "system/imgui/ui_widgets/ui_locator.h"

namespace kd {
namespace {

using panel_drawing::save_settings_key;
using panel_drawing::tr;
namespace audio_rules = output_audio_rules;

constexpr ImU32 capture_error_text = 0xff9696ff;
constexpr ImU32 capture_fallback_text = 0xff78c8ff;

// An on/off switch in place of a checkbox; true when it was clicked. The state drawn already counts
// this frame's click.
bool audio_switch(const char* id, bool on) {
  const float h = 0.82f * ImGui::GetFrameHeight();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(1.75f * h, h));
  ui::locate_last_item(id);
  const bool shown = clicked ? !on : on;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 end(at.x + 1.75f * h, at.y + h);
  const ImVec4 track = shown ? ImVec4(0.32f, 0.74f, 0.45f, 1.0f) : ImVec4(0.34f, 0.34f, 0.38f, 1.0f);
  draw->AddRectFilled(at, end, ImGui::GetColorU32(track), 0.5f * h);
  const float knob_x = shown ? end.x - 0.5f * h : at.x + 0.5f * h;
  draw->AddCircleFilled(ImVec2(knob_x, at.y + 0.5f * h), 0.5f * h - ImGui::Scaled(2.0f),
                        ImGui::GetColorU32(ImVec4(0.98f, 0.98f, 0.99f, 1.0f)));
  return clicked;
}

// Capture from the sound server never asks for a permission, so nothing can be opened to grant one:
// the button that would lead there cannot show, and a call says so in the log.
void open_capture_permission_settings() {
  kavo::core::log()->info("Audio card: capture needs no permission here; there are no settings to open");
}

void apply_capture_source(SystemAudioCapture& capture, const capture_source_change& change) {
  capture.set_config(change.config);
  save_capture_source(change);
}

// A combo over `choices` whose value is `value`; true when one was picked (stored into `value`).
template <size_t N>
bool audio_choice_combo(const char* label, const std::array<audio_rules::audio_choice, N>& choices, int32_t& value) {
  const auto text = [](const audio_rules::audio_choice& c) { return c.translated ? tr(c.label) : c.label; };
  if (!ui::BeginCombo(label, text(audio_rules::audio_preview(choices, value)))) return false;
  bool picked = false;
  for (const audio_rules::audio_choice& choice : choices) {
    const bool current = choice.value == value;
    if (ImGui::Selectable(text(choice), current)) {
      value = choice.value;
      picked = true;
    }
    ui::locate_last_item(text(choice));
    if (current) ImGui::SetItemDefaultFocus();
  }
  ui::EndCombo();
  return picked;
}

void draw_capture_status(const SystemAudioCaptureInfo& info) {
  panel_drawing::value_row(tr("Status"));
  const char* status = capture_status_name(info.status);
  ImGui::PushStyleColor(ImGuiCol_Text, capture_status_colour(info.status));
  ImGui::TextUnformatted(status);
  ImGui::PopStyleColor();
  // Tests read the shown status by its text.
  ui::locate_last_item(status);
  if (!info.error.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, capture_error_text);
    ImGui::TextWrapped("%s: %s", tr("Error"), info.error.c_str());
    ImGui::PopStyleColor();
  }
  // The application asked for plays nothing: everything the machine plays goes out instead, which
  // "Capturing" alone would not tell.
  if (info.fell_back && (info.status == capture_starting || info.status == capture_capturing)) {
    const char* reason = tr(info.fallback_reason.empty() ? "Using system-wide capture" : info.fallback_reason.c_str());
    ImGui::PushStyleColor(ImGuiCol_Text, capture_fallback_text);
    ImGui::TextWrapped("%s: %s", tr("Fallback"), reason);
    ImGui::PopStyleColor();
    ui::locate_last_item("Fallback");
  }
}

}  // namespace

void MainView::draw_audio_section() {
  const bool ready = ndi.ndi_ready.load();
  ImGui::Disabler off(!ready);
  const bool available = SystemAudioCapture::is_available();
  SystemAudioCapture* capture = available ? &SystemAudioCapture::instance() : nullptr;
  SystemAudioCaptureConfig config;
  if (capture != nullptr) {
    config = capture->get_config();
    // The capture takes its settings from config.ini only once NDI has started: before that its
    // "off" is no choice of the user's, and adopting it would overwrite the saved one.
    if (ready && config.enabled != settings.ndi_audio_enabled) {
      settings.ndi_audio_enabled = config.enabled;
      apply_ndi_audio_enabled(config.enabled);
      save_settings_key(&OfxConfig::ndi_audio_enabled, config.enabled);
    }
  }

  {
    ImGui::Disabler unavailable(!available);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr("System audio"));
    ImGui::SameLine(ImGui::Scaled(panel_drawing::label_column));
    if (audio_switch("##sysaudio", settings.ndi_audio_enabled)) {
      settings.ndi_audio_enabled = !settings.ndi_audio_enabled;
      apply_ndi_audio_enabled(settings.ndi_audio_enabled);
      save_settings_key(&OfxConfig::ndi_audio_enabled, settings.ndi_audio_enabled);
      if (capture != nullptr) {
        config.enabled = settings.ndi_audio_enabled;
        capture->set_config(config);
      }
    }
  }
  if (capture == nullptr) {
    ImGui::TextDisabled("%s: %s", tr("Requires"), SystemAudioCapture::get_minimum_os_version());
    return;
  }

  const bool application_mode = config.mode == 1;
  panel_drawing::control_row(tr("Source"));
  if (ui::BeginCombo("##audiosrc", capture_source_preview(config))) {
    const char* system_wide = tr("System Wide");
    if (ImGui::Selectable(system_wide, !application_mode)) apply_capture_source(*capture, system_wide_source(config));
    ui::locate_last_item(system_wide);
    if (!application_mode) ImGui::SetItemDefaultFocus();
    if (ImGui::Selectable(default_capture_app_name, application_mode))
      apply_capture_source(*capture, application_source(config, default_capture_app_id));
    ui::locate_last_item(default_capture_app_name);
    if (application_mode) ImGui::SetItemDefaultFocus();
    ui::EndCombo();
  }
  draw_capture_status(capture->get_info());

  if (!ui::CollapsingHeader(tr("Advanced"))) return;
  ImGui::Indent();
  if (application_mode) {
    if (config.app_bundle_id != panels.bundle_id_filled_from) {
      panels.bundle_id_filled_from = config.app_bundle_id;
      // Cut to the field and terminated: an id longer than 255 bytes neither runs past it nor loses
      // its end.
      fill_text_field(panels.bundle_id_field, sizeof panels.bundle_id_field, config.app_bundle_id);
    }
    const char* label = tr("Bundle ID");
    const bool entered = ImGui::InputText(label, panels.bundle_id_field, sizeof panels.bundle_id_field,
                                          ImGuiInputTextFlags_EnterReturnsTrue);
    ui::locate_last_item(label);
    if (entered || ImGui::IsItemDeactivatedAfterEdit()) {
      const capture_source_change change = application_source(config, panels.bundle_id_field);
      // An emptied field shows the id it stands for.
      fill_text_field(panels.bundle_id_field, sizeof panels.bundle_id_field, change.config.app_bundle_id);
      if (change.config.app_bundle_id != config.app_bundle_id) {
        apply_capture_source(*capture, change);
        panels.bundle_id_filled_from = change.config.app_bundle_id;
      }
    }
  }

  const auto apply_audio_format = [this] {
    ndi.output.set_audio_output_format(settings.ndi_audio_sample_rate, settings.ndi_audio_channels,
                                       static_cast<NdiAudioSampleFormat>(settings.ndi_audio_sample_format));
    OfxConfig saved = ConfigUtils::read_kavo_display_ofx_config();
    saved.ndi_audio_sample_rate = settings.ndi_audio_sample_rate;
    saved.ndi_audio_channels = settings.ndi_audio_channels;
    saved.ndi_audio_sample_format = settings.ndi_audio_sample_format;
    ConfigUtils::save_kavo_display_ofx_config(std::move(saved));
  };
  if (audio_choice_combo(tr("NDI audio sample rate"), audio_rules::sample_rates, settings.ndi_audio_sample_rate))
    apply_audio_format();
  if (audio_choice_combo(tr("NDI audio channels"), audio_rules::channel_counts, settings.ndi_audio_channels))
    apply_audio_format();
  if (audio_choice_combo(tr("NDI audio sample format"), audio_rules::sample_formats, settings.ndi_audio_sample_format))
    apply_audio_format();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImGui::Scaled(14.0f, 7.0f));
  const bool apple_tv = ui::Button(tr("Apple TV compatibility"));
  ImGui::PopStyleVar();
  if (apple_tv) {
    settings.ndi_audio_sample_rate = 48000;
    settings.ndi_audio_channels = 2;
    settings.ndi_audio_sample_format = static_cast<int32_t>(NdiAudioSampleFormat::pcm16);
    apply_audio_format();
  }

  const int permission = capture->get_permission_status();
  ImGui::Text("%s: %s", tr("Permission"), tr(audio_rules::permission_text(permission)));
  if (permission == capture_permission_denied) {
    ImGui::TextWrapped("%s", tr("Permission denied. Please enable in System Settings > Privacy & Security > Screen & "
                                "System Audio Recording."));
    if (ui::Button(tr("Open System Settings"))) open_capture_permission_settings();
  }
  if (ui::Button(panel_drawing::icon_label("\uf1de", "Audio Details..."),
                 ImVec2(ImGui::GetContentRegionAvail().x, 1.2f * ImGui::GetFrameHeight())))
    SystemAudioCaptureWnd::s_show_window = true;
  ImGui::Unindent();
}

}  // namespace kd
