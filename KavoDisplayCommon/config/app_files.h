#pragma once
// Where the display application keeps its files: the folder "KavoDisplay" of the user's
// application-data folder, beside config.ini.
#include "core/fbstring.h"

namespace kd::FileUtils {

kavo::fbstring get_kavo_display_imgui_ini_path();  // computed once, then the same path
kavo::fbstring get_kavo_display_imgui_log_path();  // computed once, then the same path
kavo::fbstring get_kavo_display_log_path();        // from the environment at every call
kavo::fbstring get_kavo_display_data_path(const kavo::fbstring& name);
// The folder itself: <application data>/KavoDisplay, from the environment at every call.
kavo::fbstring get_kd_app_dir();

}  // namespace kd::FileUtils
