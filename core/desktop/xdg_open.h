#pragma once
#include "core/fbstring.h"

namespace kavo::core::utils {

// Starts `xdg-open <argument>`, found through PATH, detached with stdin from /dev/null, and returns at
// once: xdg-open may stay as long as the handler it runs. True when it started; a launch that could not
// start (no xdg-open on PATH, an exec that fails) is false and one log line. What the handler makes of
// the argument is not knowable here. An argument starting with "-" is refused before anything starts.
bool run_xdg_open(const fbstring& argument);

// "file://" + the percent-encoded absolute form of `path` ("/" kept); relative paths are taken against
// the current folder. "" when the current folder cannot be read.
fbstring file_url(const fbstring& path);

}  // namespace kavo::core::utils
