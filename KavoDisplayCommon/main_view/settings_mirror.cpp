// The main view's copy of config.ini: loaded at start with the checks its users need, written back
// by the view's own controls and at shutdown, each key only when the user changed it.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "KavoDisplayCommon/config/config_utils.h"
#include "KavoDisplayCommon/config/settings_text.h"
#include "KavoDisplayCommon/display/frame_display_params.h"
#include "KavoDisplayCommon/main_view/main_view.h"
#include "KavoDisplayCommon/translations/translations.h"

namespace kd {
namespace {

float finite_or(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

int32_t in_range_or(int32_t value, int32_t low, int32_t high, int32_t fallback) {
  return value >= low && value <= high ? value : fallback;
}

// The image pass raises samples to 1 / gamma: a gamma that is not above 0 is not one, and the default
// stands for it as for any value of the file that cannot be used.
float usable_gamma_or_default(float gamma) {
  if (gamma > 0.0f && std::isfinite(gamma)) return std::max(gamma, min_gamma);
  config::warn_invalid_value("gamma", fmt::format("{} is not a number above 0", gamma));
  return OfxConfig{}.gamma;
}

// The keys the saves write, each with the member that mirrors it; `layout` adds those only the view's
// controls save (shutdown leaves them to the controls, which save at once).
template <class Mirror, class Visit>
void visit_saved_keys(Mirror& mirror, bool layout, Visit visit) {
  visit(&OfxConfig::gain, mirror.gain);
  visit(&OfxConfig::gamma, mirror.gamma);
  visit(&OfxConfig::color_mode, mirror.color_mode);
  visit(&OfxConfig::show_options, mirror.show_options);
  visit(&OfxConfig::delay, mirror.delay);
  visit(&OfxConfig::output_blanking, mirror.output_blanking);
  visit(&OfxConfig::use_icc, mirror.use_icc);
  if (!layout) return;
  visit(&OfxConfig::view_mode, mirror.view_mode);
  visit(&OfxConfig::preview_mode, mirror.preview_mode);
  visit(&OfxConfig::preview_input, mirror.preview_input);
  visit(&OfxConfig::preview_primaries, mirror.preview_primaries);
}

}  // namespace

void MainView::load_settings(const OfxConfig& config) {
  settings.gamma = usable_gamma_or_default(config.gamma);
  settings.gain = finite_or(config.gain, 1.0f);
  settings.delay = config.delay;
  settings.show_options = config.show_options;
  settings.view_mode = config.view_mode == 1 ? 1 : 0;
  settings.use_icc = config.use_icc;
  settings.output_blanking = finite_or(config.output_blanking, 0.0f);
  settings.color_mode = in_range_or(config.color_mode, 0, 4, 0);
  settings.preview_mode = std::clamp(config.preview_mode, 0, 2);
  settings.preview_input = std::clamp(config.preview_input, 0, 2);
  settings.preview_primaries = std::clamp(config.preview_primaries, 0, 2);
  settings.preview_colorspace = std::clamp(config.preview_colorspace, 0, 2);
  settings.signal_fmt = std::clamp(config.signal_fmt, 0, 2);
  settings.apply_ndi_settings = config.apply_ndi_settings;
  settings.autoconnect = config.autoconnect2;
  settings.show_tester = config.show_tester;
  settings.fps_override = config.fps_override;
  // An fps value outside the table: 25 frames per second.
  settings.fps_override_val = in_range_or(config.fps_override_val, 0, 10, 3);
  settings.ndi_scaling = std::isfinite(config.ndi_scaling) && config.ndi_scaling > 0.0f ? config.ndi_scaling : 1.0f;
  settings.ndi_audio_enabled = config.ndi_audio_enabled;
  settings.ndi_audio_offset_ms = std::clamp(config.ndi_audio_offset_ms, -3000, 3000);
  settings.ndi_audio_min_buffer_ms = std::clamp(config.ndi_audio_min_buffer_ms, 40, 200);
  // 0 follows the source.
  const int32_t rate = config.ndi_audio_sample_rate;
  settings.ndi_audio_sample_rate = rate == 44100 || rate == 48000 ? rate : 0;
  const int32_t channels = config.ndi_audio_channels;
  settings.ndi_audio_channels = channels == 1 || channels == 2 ? channels : 0;
  settings.ndi_audio_sample_format = config.ndi_audio_sample_format == 1 ? 1 : 0;
  // What the file holds for the saved keys, as the mirror has it: a value the load mended is not the
  // user's change, so the file keeps it until the user changes that key.
  settings_in_file.emplace();
  visit_saved_keys(settings, true, [&](auto key, const auto& value) { (*settings_in_file).*key = value; });
}

void MainView::save_runtime_config() { save_changed_settings(true); }

void MainView::save_settings_at_shutdown() { save_changed_settings(false); }

void MainView::save_changed_settings(bool layout) {
  OfxConfig config = ConfigUtils::read_kavo_display_ofx_config();
  // A view that never loaded the file writes every key it saves.
  const auto changed = [&](auto key, const auto& value) { return !settings_in_file || (*settings_in_file).*key != value; };
  visit_saved_keys(settings, layout, [&](auto key, const auto& value) {
    if (changed(key, value)) config.*key = value;
  });
  // A failed save leaves the changes to the next one. The user hears of it once per stretch of failed
  // saves, as a dragged slider saves every 200 ms; the log has every one.
  if (!ConfigUtils::save_kavo_display_ofx_config(std::move(config))) {
    if (!settings_save_failing)
      queue_error_msg(kavo::fbstring(locale_pgettext(nullptr,
                                                     "The settings could not be saved.\n\nKavoDisplay keeps them and "
                                                     "saves them with the next change once their folder can be "
                                                     "written again.")) +
                          "\n\n" + FileUtils::get_kavo_display_ofx_config_path(),
                      {});
    settings_save_failing = true;
    return;
  }
  settings_save_failing = false;
  if (!settings_in_file) return;
  visit_saved_keys(settings, layout, [&](auto key, const auto& value) { (*settings_in_file).*key = value; });
}

void MainView::set_view_mode(kd::view_mode mode) {
  const auto value = static_cast<int32_t>(mode);
  if (value == settings.view_mode) return;
  settings.view_mode = value;
  save_runtime_config();
}

void MainView::toggle_fullscreen_preview() {
  settings.view_mode = settings.view_mode != 1 ? 1 : 0;
  save_runtime_config();
}

void MainView::toggle_mode(int mode) {
  settings.color_mode = settings.color_mode == mode ? 0 : mode;
  save_runtime_config();
}

void MainView::toggle_buttons() {
  ui.menu_toggle = !ui.menu_toggle;
  set_menu_visibility(ui.menu_toggle);
}

void MainView::set_menu_visibility(bool visible) { ui.menu_visible = visible; }

}  // namespace kd
