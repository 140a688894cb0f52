#pragma once
#include "core/fbstring.h"

namespace kd::FileUtils {

// <application data>/KavoDisplay/ofx.log, the plug-in's own log, beside the shared config.ini.
kavo::fbstring get_kavo_display_ofx_log_path();

}  // namespace kd::FileUtils
