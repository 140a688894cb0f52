/*
 * Turns a choice of system-wide or application capture into settings for the capture and values
 * for the settings file, and supplies the texts the window shows for it. Both builders start from
 * a copy of the current settings, so what they do not set is kept.
 */
#include "KavoDisplayCommon/audio/capture_source_choice.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "KavoDisplayCommon/config/config_utils.h"
#include "KavoDisplayCommon/translations/translations.h"

namespace kd {

capture_source_change system_wide_source(const SystemAudioCaptureConfig& current) {
  capture_source_change change;
  change.config = current;
  change.config.mode = 0;
  change.use_system_wide = true;
  // save_capture_source writes both keys whatever the mode, so an empty id here would erase the
  // remembered one.
  change.app_bundle_id = current.app_bundle_id;
  return change;
}

capture_source_change application_source(const SystemAudioCaptureConfig& current, const kavo::fbstring& bundle_id) {
  capture_source_change change;
  change.config = current;
  change.config.mode = 1;
  change.config.app_bundle_id = bundle_id.empty() ? kavo::fbstring(default_capture_app_id) : bundle_id;
  change.use_system_wide = false;
  // Taken after the default has replaced an empty id, so the capture and the file get the same id.
  change.app_bundle_id = change.config.app_bundle_id;
  return change;
}

bool save_capture_source(const capture_source_change& change) {
  OfxConfig settings = ConfigUtils::read_kavo_display_ofx_config();
  settings.ndi_audio_use_system_wide = change.use_system_wide;
  settings.ndi_audio_app_bundle_id = change.app_bundle_id;
  return ConfigUtils::save_kavo_display_ofx_config(std::move(settings));
}

const char* capture_source_preview(const SystemAudioCaptureConfig& config) {
  if (config.mode != 1) return locale_pgettext(nullptr, "System Wide");
  if (config.app_bundle_id == default_capture_app_id) return default_capture_app_name;
  if (config.app_bundle_id.empty()) return locale_pgettext(nullptr, "App Audio");
  return config.app_bundle_id.c_str();
}

void fill_text_field(char* field, size_t capacity, const kavo::fbstring& text) {
  if (field == nullptr || capacity == 0) return;
  // One byte is kept for the NUL: a capacity of 8 keeps 7 bytes of a 10-byte id.
  const size_t kept = std::min(text.size(), capacity - 1);
  std::memcpy(field, text.data(), kept);
  field[kept] = '\0';
}

}  // namespace kd
