#pragma once
#include "core/fbstring.h"

namespace kavo::core::utils {

// A random (version 4) UUID in its 36-character lower-case text form, from the system's random source;
// "" (one log line) when that source fails.
fbstring new_guid();

}  // namespace kavo::core::utils
