#pragma once
// Reading and saving config.ini, the settings file of the display application and the plug-in.
// Nothing here reaches the caller as an error: a missing or bad file reads as defaults (with a log line
// for a bad one) and a failed save is logged, leaves the old file in place and returns false.
#include "KavoDisplayCommon/config/ofx_config.h"

namespace kd::FileUtils {

// <application data>/KavoDisplay/config.ini, from the environment at every call.
kavo::fbstring get_kavo_display_ofx_config_path();

}  // namespace kd::FileUtils

namespace kd::ConfigUtils {

OfxConfig read_kavo_display_ofx_config();
// `name` takes no part: both deliverables read the one file of get_kavo_display_ofx_config_path.
OfxConfig read_ofx_config(const kavo::fbstring& name);

// The saves return true when the main file (or the one file) was replaced; a failure is logged all the
// same, and callers that only save may ignore the result.
bool save_kavo_display_ofx_config(OfxConfig config);
// The main file, then a copy in each of the host's sandbox folders of `name` that exists.
bool save_ofx_config(const kavo::fbstring& name, const OfxConfig& config);
// One file: the file of a symbolic link that leads to settings is replaced (the link stays), with its
// mode. A plain file there that does not read as settings is kept first, as <file>.bad or, when an
// earlier one is kept there, the next free <file>.bad.<n>. A link that leads to anything else (no file,
// a folder, a file that does not read as settings) is itself kept that way, and a new file is saved in
// its place: what it led to is never renamed or written.
bool save_ofx_config_in(OfxConfig config, const kavo::fbstring& path);

// Removes the temporaries beside config.ini that saves killed before their rename left (an instance
// killed while a slider saved). Every save does so too, but a start may save nothing for a long while;
// the temporaries of saves still under way (the plug-in's) stay.
void remove_unfinished_saves();

}  // namespace kd::ConfigUtils
