/*
 * Shows what the capture reports and turns clicks into new settings. One status snapshot per frame
 * feeds the status and meter sections, while the controls read the settings, change a copy and
 * hand the whole copy back through set_config. Starting and stopping then run on the capture's
 * control thread, so a click may show its effect only some frames later. Typed text and meter
 * samples outlive the frame in one static object that has no lock, because drawing stays on the
 * main thread.
 */
#include "KavoDisplayCommon/audio/system_audio_capture_wnd.h"

#include <imgui.h>

#include <vector>

#include "KavoDisplayCommon/audio/capture_source_choice.h"
#include "KavoDisplayCommon/audio/capture_status_text.h"
#include "KavoDisplayCommon/audio/system_audio_capture.h"
#include "KavoDisplayCommon/translations/translations.h"
#include "system/imgui/imgui_utils.h"

namespace kd {
namespace {

// Icon font glyphs in UTF-8: U+F111 a filled circle, U+F04D stop, U+F04B play. The button labels
// are not translated.
constexpr const char* glyph_status = "\xef\x84\x91";
constexpr const char* stop_label = "\xef\x81\x8d Stop Capture";
constexpr const char* start_label = "\xef\x81\x8b Start Capture";

// With ImGui's default packing the bytes run alpha, blue, green, red from the top: 0xff9696ff is
// opaque light red (255, 150, 150), and the next one is light orange (255, 200, 120).
constexpr ImU32 capture_error_colour = 0xff9696ff;
constexpr ImU32 capture_fallback_colour = 0xff78c8ff;

// The meters read at most this much of the latest block: more than any block the capture delivers.
constexpr size_t meter_sample_capacity = 32768;
// Counts the terminating zero, so an id typed here can have at most 255 bytes.
constexpr size_t bundle_field_size = 256;

const char* window_text(const char* text) { return locale_pgettext(nullptr, text); }

// What the window keeps between frames besides the meters.
struct capture_window_fields {
  kavo::fbstring cached_bundle_id;  // the capture's id the field was last filled from
  char bundle_field[bundle_field_size] = {};
  std::vector<float> meter_samples = std::vector<float>(meter_sample_capacity);
};

// Made on the first call and kept until the program ends. ImGui edits the caller's buffer in
// place, so the half-typed id has to survive from one frame to the next.
capture_window_fields& capture_window_kept() {
  static capture_window_fields kept;
  return kept;
}

// A change of source takes both steps: set_config makes the running capture follow it, and the
// save goes through the same change record. The Start and Stop buttons call set_config alone.
void apply_source(SystemAudioCapture& capture, const capture_source_change& change) {
  capture.set_config(change.config);
  save_capture_source(change);
}

void draw_status(const SystemAudioCaptureInfo& info) {
  // A collapsed section returns before Indent, so each Indent below still meets its Unindent.
  if (!ImGui::CollapsingHeader(window_text("Status"), ImGuiTreeNodeFlags_DefaultOpen)) return;
  ImGui::Indent();
  ImGui::PushStyleColor(ImGuiCol_Text, capture_status_colour(info.status));
  ImGui::Text("%s %s", glyph_status, capture_status_name(info.status));
  ImGui::PopStyleColor();
  // No permission line: capture of the sound server's streams needs no permission on this system, so
  // the status is always "granted".
  if (!info.error.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, capture_error_colour);
    // The text goes in as an argument and never as the format, so a percent sign in an error
    // message is printed as it is.
    ImGui::TextWrapped("%s: %s", window_text("Error"), info.error.c_str());
    ImGui::PopStyleColor();
  }
  // Requested and active are shown side by side because they can differ: with requested_mode 1 and
  // fell_back set, the user asked for an application but hears the system-wide mix.
  if (info.status == capture_starting || info.status == capture_capturing) {
    ImGui::PushSmallFont(true);
    ImGui::Text("%s: %s", window_text("Requested"), requested_source_text(info));
    ImGui::Text("%s: %s", window_text("Active"), active_source_text(info));
    // The device name matters only for system-wide capture; active_mode 1 means an application's
    // own streams are being taken.
    if (info.active_mode != 1 && !info.source_name.empty())
      ImGui::TextDisabled("%s: %s", window_text("Output Device"), info.source_name.c_str());
    if (info.fell_back) {
      const char* reason =
          window_text(info.fallback_reason.empty() ? "Using system-wide capture" : info.fallback_reason.c_str());
      ImGui::PushStyleColor(ImGuiCol_Text, capture_fallback_colour);
      ImGui::TextWrapped("%s: %s", window_text("Fallback"), reason);
      ImGui::PopStyleColor();
    }
    ImGui::PopFont();
  }
  ImGui::Unindent();
}

void draw_bundle_field(SystemAudioCapture& capture, const SystemAudioCaptureConfig& config) {
  capture_window_fields& kept = capture_window_kept();
  // Refills the field only when the capture's id differs from the one last seen, for instance
  // after a choice in the combo. Filling it every frame would wipe out the user's typing.
  if (config.app_bundle_id != kept.cached_bundle_id) {
    kept.cached_bundle_id = config.app_bundle_id;
    fill_text_field(kept.bundle_field, sizeof kept.bundle_field, config.app_bundle_id);
  }
  const bool entered = ImGui::InputText(window_text("Bundle ID"), kept.bundle_field, sizeof kept.bundle_field,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
  // Enter and leaving the field after an edit both commit. If both report the same edit, the
  // second commit finds the id already stored and applies nothing.
  if (entered || ImGui::IsItemDeactivatedAfterEdit()) {
    const capture_source_change change = application_source(config, kept.bundle_field);
    // An emptied field shows the id it stands for.
    fill_text_field(kept.bundle_field, sizeof kept.bundle_field, change.config.app_bundle_id);
    // Applies only a real change, so confirming the id already in use neither reaches set_config
    // nor saves again.
    if (change.config.app_bundle_id != config.app_bundle_id) {
      apply_source(capture, change);
      // Remembers the id just applied, so the next frame does not take it for a change from
      // elsewhere and refill the field.
      kept.cached_bundle_id = change.config.app_bundle_id;
    }
  }
  ImGui::PushSmallFont(true);
  ImGui::TextDisabled("%s: %s", window_text("Bundle ID"), config.app_bundle_id.c_str());
  ImGui::PopFont();
}

void draw_controls(SystemAudioCapture& capture) {
  if (!ImGui::CollapsingHeader(window_text("Controls"), ImGuiTreeNodeFlags_DefaultOpen)) return;
  ImGui::Indent();
  // A copy for this frame. A source picked in the combo goes straight to the capture, so the
  // preview and the id field follow it from the next frame, when the settings are read again.
  SystemAudioCaptureConfig config = capture.get_config();
  const bool application_mode = config.mode == 1;
  if (ImGui::BeginCombo(window_text("Capture Source"), capture_source_preview(config))) {
    if (ImGui::Selectable(window_text("System Wide"), !application_mode))
      apply_source(capture, system_wide_source(config));
    if (ImGui::Selectable(default_capture_app_name, application_mode))
      apply_source(capture, application_source(config, default_capture_app_id));
    ImGui::EndCombo();
  }
  if (application_mode) draw_bundle_field(capture, config);

  // A height of 0 lets ImGui choose the button's default height; the width fills the rest of the
  // row.
  const ImVec2 full_width(ImGui::GetContentRegionAvail().x, 0.0f);
  // The start is never held back for permission: it is always granted on this system.
  if (capture.is_capturing()) {
    if (ImGui::Button(stop_label, full_width)) {
      // Only the enabled flag changes; the source in the copy goes back as it was read, so a later
      // start uses the same one.
      config.enabled = false;
      capture.set_config(config);
    }
  } else {
    if (ImGui::Button(start_label, full_width)) {
      config.enabled = true;
      capture.set_config(config);
    }
  }
  ImGui::Unindent();
}

void draw_meters(const SystemAudioCapture& capture, const SystemAudioCaptureInfo& info) {
  if (!ImGui::CollapsingHeader(window_text("Audio Meter"), ImGuiTreeNodeFlags_DefaultOpen)) return;
  ImGui::Indent();
  std::vector<float>& samples = capture_window_kept().meter_samples;
  kavo::network::audio_header header;
  // The length is in bytes, not samples: 32768 floats make 131072 bytes. A stereo block of 480
  // frames needs 960 floats, or 3840 bytes.
  const bool have_block = capture.get_display_audio(header, samples.data(), samples.size() * sizeof(float));
  const audio_block_peaks peaks = have_block ? measure_block_peaks(header, samples.data(), samples.size())
                                             : audio_block_peaks{};
  audio_meter_state& meters = SystemAudioCaptureWnd::s_meter_state;
  // Runs even when there is no block, then with default peaks, so the bars keep moving instead of
  // freezing at their last level.
  update_meter_state(meters, peaks);

  draw_audio_meter_bar("L", meters.level_left, meters.peak_left, ImGui::GetContentRegionAvail());
  ImGui::Spacing();
  draw_audio_meter_bar("R", meters.level_right, meters.peak_right, ImGui::GetContentRegionAvail());
  if (meter_is_silent(meters)) ImGui::TextDisabled("%s", window_text("No audio signal detected"));
  ImGui::PushSmallFont(true);
  ImGui::TextDisabled("%d Hz, %d ch", static_cast<int>(info.sample_rate), static_cast<int>(info.channels));
  ImGui::PopFont();
  ImGui::Separator();
  ImGui::Unindent();
}

void draw_output_device(const SystemAudioCapture& capture) {
  if (!ImGui::CollapsingHeader(window_text("Output Device"))) return;
  ImGui::Indent();
  // The devices are listed, not offered for choice: capture always follows the default output device.
  const std::vector<SystemAudioCapture::OutputDevice> devices = capture.get_available_devices();
  if (devices.empty()) ImGui::TextDisabled("%s", window_text("Default output device"));
  for (const SystemAudioCapture::OutputDevice& device : devices)
    ImGui::Text("%s: %s", window_text("Device"), device.name.c_str());
  ImGui::TextDisabled("%s", window_text("Note: System-wide capture uses the default output device."));
  ImGui::Separator();
  ImGui::PushSmallFont(true);
  ImGui::TextDisabled("%s: %s", window_text("Minimum OS Version"), SystemAudioCapture::get_minimum_os_version());
  ImGui::PopFont();
  ImGui::Unindent();
}

}  // namespace

bool SystemAudioCaptureWnd::draw() {
  if (!s_show_window) return false;
  // Checked before instance(), which would otherwise create the capture on a system that cannot
  // use it. Clearing the flag also keeps later frames from trying again.
  if (!SystemAudioCapture::is_available()) {
    s_show_window = false;
    return false;
  }
  SystemAudioCapture& capture = SystemAudioCapture::instance();
  const SystemAudioCaptureInfo info = capture.get_info();
  // The size applies only when ImGui has no stored size for this window, so the user's resizing is
  // kept.
  ImGui::SetNextWindowSize(ImVec2(400.0f, 350.0f), ImGuiCond_FirstUseEver);
  if (ImGui::Begin(window_text("System Audio Capture"), &s_show_window)) {
    draw_status(info);
    ImGui::Separator();
    draw_controls(capture);
    ImGui::Separator();
    // Decided from the snapshot taken above, so the meters' rate and channel count belong to the
    // same status as the text at the top.
    if (info.status == capture_capturing) draw_meters(capture, info);
    draw_output_device(capture);
  }
  // ImGui requires End after every Begin, also when Begin returned false for a collapsed window,
  // so it stands outside the condition.
  ImGui::End();
  return s_show_window;
}

}  // namespace kd
