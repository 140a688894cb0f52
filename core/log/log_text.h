#pragma once
// Text from outside the program (a URL a launch forwards, a texture-sharing server's name, an update
// feed's texts, a file name) as it goes into a log line: every control character is written as an
// escape ("\n", "\r", "\t", "\e", else "\xNN") and a backslash as "\\", so such a text always stays on
// its own line and one that holds an escape's letters is told apart from one that held the character.
// Other bytes, UTF-8 included, pass as they are.
#include <string_view>

#include "core/fbstring.h"

namespace kavo::core {

fbstring log_text(std::string_view text);

}  // namespace kavo::core
