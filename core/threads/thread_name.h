#pragma once
#include "core/fbstring.h"

namespace kavo::core::utils {

// Names the calling thread. The OS keeps 15 bytes (cut at a UTF-8 boundary); the full name stays with
// the thread for logs. Returns 0 or the OS error number.
int set_thread_name(const char* name);

// The full name given to the calling thread, or "" when it was never named.
const fbstring& current_thread_name();

}  // namespace kavo::core::utils
