#pragma once
// The capture window's choice of what to capture: the settings handed to the capture and the two keys
// of config.ini that remember the choice for the next start (ndi_audio_use_system_wide,
// ndi_audio_app_bundle_id).
#include <cstddef>

#include "KavoDisplayCommon/audio/system_audio_capture_types.h"
#include "core/fbstring.h"

namespace kd {

// The name the application entry of the source list shows; not translated, it names a product.
inline constexpr const char* default_capture_app_name = "DaVinci Resolve";

struct capture_source_change {
  SystemAudioCaptureConfig config;  // for SystemAudioCapture::set_config
  bool use_system_wide = false;     // ndi_audio_use_system_wide
  kavo::fbstring app_bundle_id;     // ndi_audio_app_bundle_id
};

// Everything the machine plays. The application id stays as it was, so a later switch back to
// application capture finds it.
capture_source_change system_wide_source(const SystemAudioCaptureConfig& current);

// One application's streams. An empty id stands for default_capture_app_id: capture of "no
// application" would capture nothing.
capture_source_change application_source(const SystemAudioCaptureConfig& current, const kavo::fbstring& bundle_id);

// Reads the settings file afresh, sets the change's two keys and saves it whole, so a key another part
// of the application saved in the meantime is kept. False when the save failed (logged).
bool save_capture_source(const capture_source_change& change);

// The source list's preview: "System Wide" (translated) unless in application mode; there the
// application's name for default_capture_app_id, "App Audio" (translated) for an empty id, else the id.
// The pointer lives as long as `config` and the translations.
const char* capture_source_preview(const SystemAudioCaptureConfig& config);

// Copies `text` into a text field of `capacity` bytes (capacity > 0), cut to what fits and always
// NUL-terminated, so an id longer than the field neither runs past it nor loses its end mark.
void fill_text_field(char* field, size_t capacity, const kavo::fbstring& text);

}  // namespace kd
