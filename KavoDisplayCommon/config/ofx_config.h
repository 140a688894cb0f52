#pragma once
// The settings record of config.ini: one field per key, a plain value that every user reads fresh,
// changes and saves whole. The file is the only state the display application and the plug-in share.
#include <cstdint>

#include "core/fbstring.h"

namespace kd {

// A key=value line that this version does not know; kept so that a save does not drop what a newer
// version or the user wrote.
struct config_entry {
  kavo::fbstring key;
  kavo::fbstring value;
  bool operator==(const config_entry&) const = default;
};

struct config_section {
  kavo::fbstring name;
  kavo::fbvector<config_entry> entries;
  bool operator==(const config_section&) const = default;
};

// Top-level keys and [sections] the record has no field for, in the order read.
struct config_extras {
  kavo::fbvector<config_entry> keys;
  kavo::fbvector<config_section> sections;
  bool operator==(const config_extras&) const = default;
};

enum class ofx_mode : int32_t { gpu = 0, cpu = 1 };
enum class background : int32_t { gray = 0, black = 1 };

struct OfxConfig {
  int32_t mode = static_cast<int32_t>(ofx_mode::gpu);
  bool debug_log = false;
  int32_t background_color = static_cast<int32_t>(background::black);
  float gain = 1.0f;
  float gamma = 1.0f;
  int32_t color_mode = 0;
  bool show_options = false;
  int32_t view_mode = 0;
  bool dark_theme = false;
  bool shared_mem = false;
  bool use_icc = true;
  int32_t preview_colorspace = 2;
  int32_t preview_mode = 1;
  int32_t preview_input = 0;
  int32_t preview_primaries = 0;
  bool convert_to_4bpp = false;
  bool show_tester = false;
  bool core_profile = true;
  bool do_not_fps_sync = false;
  bool ndi_p216 = false;
  int32_t signal_fmt = 2;
  bool autoconnect2 = false;
  bool confrm_exit = true;
  bool apply_ndi_settings = false;
  int32_t delay = 0;
  float output_blanking = 0.0f;
  kavo::fbstring language;
  int32_t window_w = 1280;
  int32_t window_h = 800;
  int32_t window_x = 0;
  int32_t window_y = 0;
  bool fullscreen = false;
  int32_t screen_id = 0;
  kavo::fbstring window_state;
  kavo::fbstring connect_id = "kavo_display";
  bool fps_override = false;
  int32_t fps_override_val = 0;
  float ndi_scaling = 1.0f;
  bool ndi_audio_enabled = false;
  bool ndi_audio_use_system_wide = false;
  kavo::fbstring ndi_audio_app_bundle_id = "com.blackmagic-design.DaVinciResolve";
  int32_t ndi_audio_offset_ms = 0;
  int32_t ndi_audio_min_buffer_ms = 80;
  int32_t ndi_audio_sample_rate = 0;
  int32_t ndi_audio_channels = 0;
  int32_t ndi_audio_sample_format = 0;
  bool beta_updates = false;

  config_extras unknown;

  bool operator==(const OfxConfig&) const = default;
};

}  // namespace kd
