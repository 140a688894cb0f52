/*
 * Joins the application data folder, the product's folder and the log's file name into one path.
 */
#include "OFX/src/ofx_log_path.h"

#include "core/folders/app_folders.h"
#include "core/fs/path_parts.h"

namespace kd::FileUtils {

kavo::fbstring get_kavo_display_ofx_log_path() {
  return kavo::fs::combine(kavo::core::utils::get_app_data_dir(false), "KavoDisplay", "ofx.log");
}

}  // namespace kd::FileUtils
