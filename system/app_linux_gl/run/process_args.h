#pragma once
#include "core/fbstring.h"

namespace kavo::shell {

// The process's arguments in order, program name first, from a NUL-separated list such as
// /proc/self/cmdline; empty when it cannot be read.
fbvector<fbstring> read_process_args(const fbstring& cmdline_path = "/proc/self/cmdline");

}  // namespace kavo::shell
