#pragma once
#include <cstdint>

namespace kavo::core {

enum class LogLevel : int32_t { Default = 0, Debug = 1, Trace = 2 };

bool LogLevel_is_valid(LogLevel level);
const char* LogLevel_to_str(LogLevel level);  // "" for values without a name
bool LogLevel_from_str(const char* text, LogLevel& out);  // exact, case-sensitive
const char* LogLevel_desc(LogLevel level);  // "Unknown" for values without a name

}  // namespace kavo::core
