#include "KavoDisplay/main_entry.h"

#include <fmt/core.h>

#include "KavoDisplayCommon/config/app_files.h"
#include "KavoDisplayCommon/config/config_utils.h"
#include "KavoDisplayCommon/translations/translations.h"
#include "KavoDisplayCommon/version/version.h"
#include "core/log/log_level.h"
#include "system/fonts/catalogue_text.h"

namespace kd {
namespace {

// The shell copies the record's texts, but the title is built once per process all the same.
const kavo::fbstring& window_title() {
  static const kavo::fbstring title = fmt::format("Kavo Display {}", version_text);
  return title;
}

}  // namespace

kavo::app_settings startup_settings(const OfxConfig& config) {
  // The record points into these until the next call; the shell copies every text at the top of its run.
  static kavo::fbstring log_path, imgui_ini_path, imgui_log_path;
  log_path = FileUtils::get_kavo_display_log_path();
  imgui_ini_path = FileUtils::get_kavo_display_imgui_ini_path();
  imgui_log_path = FileUtils::get_kavo_display_imgui_log_path();

  kavo::app_settings settings;
  settings.title = window_title().c_str();
  settings.log_path = log_path.c_str();
  settings.imgui_log_path = imgui_log_path.c_str();
  settings.imgui_ini_path = imgui_ini_path.c_str();
  // The faces follow the catalogue the language selects, whatever encoding its name gives.
  settings.cjk_font = catalogue_locale(config.language) == "zh_HK";
  settings.polish_font = catalogue_locale(config.language) == "pl_PL";
  settings.fullscreen = config.fullscreen;
  // The stored position is not used at start: the window opens at 20, 70.
  settings.x = 20;
  settings.y = 70;
  settings.width = config.window_w;
  settings.height = config.window_h;
  settings.modal = false;
  settings.log_level = static_cast<uint8_t>(config.debug_log ? kavo::core::LogLevel::Debug : kavo::core::LogLevel::Default);
  settings.edr = false;
  settings.compute = false;
  settings.gpu_capture = false;
  settings.stay_on_top = false;
  settings.raise_priority = false;
  settings.small_factor = 0.0f;
  settings.black_background = true;
  settings.ui_scaling = 0.0f;
  settings.preferred_fps = ui_frames_per_second;
  settings.device = nullptr;
  settings.use_os_menu = true;
  settings.hide_titlebar = false;
  settings.secondary_window = true;
  settings.detach_on_modal_close = false;
  return settings;
}

int main_entry(a& app) { return main_entry(app, kavo::app::run); }

int main_entry(a& app, const run_function& run) {
  // An instance killed while saving left its temporary beside config.ini, and the next save may be far off.
  ConfigUtils::remove_unfinished_saves();
  const OfxConfig config = ConfigUtils::read_kavo_display_ofx_config();
  app.set_start_settings(config);
  kavo::app_settings settings = startup_settings(config);
  // The CJK font bakes only the glyphs the Chinese catalogue shows (the whole script would not fit an atlas).
  static kavo::fbstring cjk_glyph_text;
  cjk_glyph_text.clear();
  if (settings.cjk_font) {
    cjk_glyph_text = kavo::fonts::catalogue_text(catalogue_file(app.get_lng_path(), config.language, translation_domain));
  }
  settings.cjk_glyph_text = cjk_glyph_text.c_str();
  app.add_platform_settings(settings);
  run(app, settings);
  return 0;
}

}  // namespace kd
