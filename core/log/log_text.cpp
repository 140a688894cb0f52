/*
 * Copies text byte by byte, replacing control characters and backslashes with visible escapes.
 */
#include "core/log/log_text.h"

namespace kavo::core {

fbstring log_text(std::string_view text) {
  constexpr char hex_digits[] = "0123456789abcdef";
  fbstring shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // Unsigned, because a UTF-8 byte in a signed char is negative and would pass the test for
    // control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') shown += "\\\\";
    else if (c == '\n') shown += "\\n";
    else if (c == '\r') shown += "\\r";
    else if (c == '\t') shown += "\\t";
    else if (c == '\x1b') shown += "\\e";
    else if (byte < 0x20 || byte == 0x7f) {
      shown += "\\x";
      // High digit first: byte 0x1f becomes \x1f.
      shown += hex_digits[byte >> 4];
      shown += hex_digits[byte & 0xf];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace kavo::core
