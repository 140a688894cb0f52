#pragma once
// Reading and saving config.ini, the settings file of the display application and the plug-in.
// Nothing here reaches the caller as an error: a missing or bad file reads as defaults (with a log line
// for a bad one) and a failed save is logged and leaves the old file in place.
#include "KavoDisplayCommon/config/ofx_config.h"

namespace kd::FileUtils {

// <application data>/KavoDisplay/config.ini, from the environment at every call.
kavo::fbstring get_kavo_display_ofx_config_path();

}  // namespace kd::FileUtils

namespace kd::ConfigUtils {

OfxConfig read_kavo_display_ofx_config();
// `name` takes no part: both deliverables read the one file of get_kavo_display_ofx_config_path.
OfxConfig read_ofx_config(const kavo::fbstring& name);

void save_kavo_display_ofx_config(OfxConfig config);
// The main file, then a copy in each of the host's sandbox folders of `name` that exists.
void save_ofx_config(const kavo::fbstring& name, const OfxConfig& config);
// One file. A file there that does not read as settings is kept as <path>.bad first.
void save_ofx_config_in(OfxConfig config, const kavo::fbstring& path);

}  // namespace kd::ConfigUtils
