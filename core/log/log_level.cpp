/*
 * Converts log levels to and from names through one table indexed by the enum's value. Both
 * lookups by level check the range first.
 */
#include "core/log/log_level.h"

#include <cstring>

namespace kavo::core {
namespace {
// The order must follow LogLevel's values; a new level also needs the bounds below raised.
constexpr const char* level_names[] = {"Default", "Debug", "Trace"};
}

bool LogLevel_is_valid(LogLevel level) {
  const auto v = static_cast<int32_t>(level);
  return v >= 0 && v <= 2;
}

const char* LogLevel_to_str(LogLevel level) {
  return LogLevel_is_valid(level) ? level_names[static_cast<int32_t>(level)] : "";
}

// `out` is left untouched when no name matches.
bool LogLevel_from_str(const char* text, LogLevel& out) {
  if (text == nullptr) return false;
  for (int32_t i = 0; i < 3; ++i) {
    if (std::strcmp(text, level_names[i]) == 0) {
      out = static_cast<LogLevel>(i);
      return true;
    }
  }
  return false;
}

const char* LogLevel_desc(LogLevel level) {
  return LogLevel_is_valid(level) ? level_names[static_cast<int32_t>(level)] : "Unknown";
}

}  // namespace kavo::core
