#pragma once
#include <string>

namespace kavo::platform::texture_share {

// The name this process goes by (the base name it was started under; the kernel's command name when
// that is unusable), as a valid entry text; "unknown" when neither is.
std::string process_name();

}  // namespace kavo::platform::texture_share
