#pragma once
// How one value is spelled in config.ini. Always the classic "C" form: the display application installs
// a Polish or Chinese global locale, the plug-in does not, and both read the same file, so "1.5" must
// never become "1,5".
#include <optional>

#include "KavoDisplayCommon/config/config_keys.h"

namespace kd::config {

// Booleans "true"/"false" (and "1"/"0" read), numbers through Boost.PropertyTree's stream conversion
// with the classic locale, floats only when finite. The whole text must convert.
std::optional<bool> parse_bool(const kavo::fbstring& text);
std::optional<int32_t> parse_int(const kavo::fbstring& text);
std::optional<float> parse_float(const kavo::fbstring& text);
// The index of the name that matches `text` in ASCII upper case.
std::optional<int32_t> parse_choice(const kavo::fbstring& text, const choice_names& choices);

kavo::fbstring format_value(bool value);
kavo::fbstring format_value(int32_t value);
kavo::fbstring format_value(float value);
// The name of `value`, or of `fallback` for a value without one.
kavo::fbstring format_choice(int32_t value, int32_t fallback, const choice_names& choices);

}  // namespace kd::config
