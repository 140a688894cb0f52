/*
 * Builds the paths of the application's own files by joining names to the KavoDisplay folder under
 * the application-data directory.
 */
#include "KavoDisplayCommon/config/app_files.h"

#include "core/folders/app_folders.h"
#include "core/fs/path_parts.h"

namespace kd {

kavo::fbstring FileUtils::get_kavo_display_data_path(const kavo::fbstring& name) {
  return kavo::fs::combine(kavo::core::utils::get_app_data_dir(false), "KavoDisplay", name);
}

kavo::fbstring FileUtils::get_kd_app_dir() {
  return kavo::fs::combine(kavo::core::utils::get_app_data_dir(false), "KavoDisplay");
}

kavo::fbstring FileUtils::get_kavo_display_imgui_ini_path() {
  // The static is initialised once, even when threads race to the first call; each caller gets its
  // own copy.
  static const kavo::fbstring path = get_kavo_display_data_path("imgui.ini");
  return path;
}

kavo::fbstring FileUtils::get_kavo_display_imgui_log_path() {
  static const kavo::fbstring path = get_kavo_display_data_path("imgui.log");
  return path;
}

kavo::fbstring FileUtils::get_kavo_display_log_path() { return get_kavo_display_data_path("kavo_display.log"); }

}  // namespace kd
