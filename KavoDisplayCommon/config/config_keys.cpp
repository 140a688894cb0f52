/*
 * Holds the one table that ties each key of config.ini to a member of OfxConfig. The type of the
 * member pointer picks the variant's alternative and so tells how the value is handled; two int
 * fields also carry a list of names. The lookup below goes through the same table, so a key added
 * there is known at once.
 */
#include "KavoDisplayCommon/config/config_keys.h"

#include <algorithm>
#include <cstring>

namespace kd::config {
namespace {

// The position of a name is the number kept in the field, so the order must match the enums: GPU
// is 0 as ofx_mode::gpu, and Black is 1 as background::black.
constexpr choice_names mode_names{{"GPU", "CPU"}};
constexpr choice_names background_names{{"Gray", "Black"}};

// The plug-in of an earlier release reads the same file, so the order and spelling here are the file's.
const config_key keys[] = {
    {"mode", &OfxConfig::mode, &mode_names},
    {"debug_log", &OfxConfig::debug_log},
    {"background_color", &OfxConfig::background_color, &background_names},
    {"gain", &OfxConfig::gain},
    {"gamma", &OfxConfig::gamma},
    {"color_mode", &OfxConfig::color_mode},
    {"show_options", &OfxConfig::show_options},
    {"view_mode", &OfxConfig::view_mode},
    {"shared_mem", &OfxConfig::shared_mem},
    {"use_icc", &OfxConfig::use_icc},
    {"preview_mode", &OfxConfig::preview_mode},
    {"preview_input", &OfxConfig::preview_input},
    {"preview_primaries", &OfxConfig::preview_primaries},
    {"preview_colorspace", &OfxConfig::preview_colorspace},
    {"convert_to_4bpp", &OfxConfig::convert_to_4bpp},
    {"show_tester", &OfxConfig::show_tester},
    {"dark_theme", &OfxConfig::dark_theme},
    {"delay", &OfxConfig::delay},
    {"output_blanking", &OfxConfig::output_blanking},
    {"core_profile", &OfxConfig::core_profile},
    {"do_not_fps_sync", &OfxConfig::do_not_fps_sync},
    {"language", &OfxConfig::language},
    {"ndi_p216", &OfxConfig::ndi_p216},
    {"autoconnect2", &OfxConfig::autoconnect2, nullptr, "autoconnect"},
    {"apply_ndi_settings", &OfxConfig::apply_ndi_settings},
    {"signal_fmt", &OfxConfig::signal_fmt},
    {"confrm_exit", &OfxConfig::confrm_exit},
    {"window_w", &OfxConfig::window_w},
    {"window_h", &OfxConfig::window_h},
    {"window_x", &OfxConfig::window_x},
    {"window_y", &OfxConfig::window_y},
    {"screen_id", &OfxConfig::screen_id},
    {"fullscreen", &OfxConfig::fullscreen},
    {"window_state", &OfxConfig::window_state},
    {"connect_id", &OfxConfig::connect_id},
    {"fps_override", &OfxConfig::fps_override},
    {"fps_override_val", &OfxConfig::fps_override_val},
    {"ndi_scaling", &OfxConfig::ndi_scaling},
    {"ndi_audio_enabled", &OfxConfig::ndi_audio_enabled},
    {"ndi_audio_use_system_wide", &OfxConfig::ndi_audio_use_system_wide},
    {"ndi_audio_app_bundle_id", &OfxConfig::ndi_audio_app_bundle_id},
    {"ndi_audio_offset_ms", &OfxConfig::ndi_audio_offset_ms},
    {"ndi_audio_min_buffer_ms", &OfxConfig::ndi_audio_min_buffer_ms},
    {"ndi_audio_sample_rate", &OfxConfig::ndi_audio_sample_rate},
    {"ndi_audio_channels", &OfxConfig::ndi_audio_channels},
    {"ndi_audio_sample_format", &OfxConfig::ndi_audio_sample_format},
    {"beta_updates", &OfxConfig::beta_updates},
};
// Adding or dropping a key stops the build here until the count is changed as well.
static_assert(std::size(keys) == 47);

}  // namespace

// The span points into the static table, so it stays valid for the whole run and nobody has to
// free it.
std::span<const config_key> config_keys() { return keys; }

// Names must match exactly, case included: "autoconnect" is known through the legacy name of
// autoconnect2, but "Gain" is not known. The null test comes first because most keys have no
// legacy name, and comparing a string with a null pointer is undefined.
bool is_known_key(const kavo::fbstring& name) {
  return std::any_of(std::begin(keys), std::end(keys), [&](const config_key& key) {
    return name == key.name || (key.legacy_name != nullptr && name == key.legacy_name);
  });
}

}  // namespace kd::config
