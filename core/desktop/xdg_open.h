#pragma once
#include "core/fbstring.h"

namespace kavo::core::utils {

// Runs `xdg-open <argument>` found through PATH, stdin from /dev/null, and waits for it to exit. True when
// it ran and exited with status 0. An argument starting with "-" is refused before anything starts.
bool run_xdg_open(const fbstring& argument);

// "file://" + the percent-encoded absolute form of `path` ("/" kept); relative paths are taken against
// the current folder. "" when the current folder cannot be read.
fbstring file_url(const fbstring& path);

}  // namespace kavo::core::utils
