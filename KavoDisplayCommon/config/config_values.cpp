/*
 * Turns single settings into text and back, independent of the global locale. Numbers and booleans
 * go through one pair of templates that pass the classic locale explicitly, while enum fields are
 * matched against their list of names. Parsing reports bad text as an empty optional, so the
 * caller decides what to keep.
 */
#include "KavoDisplayCommon/config/config_values.h"

#include <boost/property_tree/stream_translator.hpp>

#include <cmath>
#include <locale>

namespace kd::config {
namespace {

template <class T>
using classic_translator = boost::property_tree::stream_translator<char, std::char_traits<char>, std::allocator<char>, T>;

template <class T>
std::optional<T> parse_classic(const kavo::fbstring& text) {
  const boost::optional<T> value = classic_translator<T>(std::locale::classic()).get_value(text);
  if (!value) return std::nullopt;
  return *value;
}

template <class T>
kavo::fbstring format_classic(const T& value) {
  // A value that the stream cannot write becomes empty text.
  return classic_translator<T>(std::locale::classic()).put_value(value).value_or(kavo::fbstring());
}

// Changes only a to z, so the result does not depend on the locale and the bytes of UTF-8 letters
// stay as they are.
kavo::fbstring ascii_upper(kavo::fbstring text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

std::optional<bool> parse_bool(const kavo::fbstring& text) { return parse_classic<bool>(text); }

std::optional<int32_t> parse_int(const kavo::fbstring& text) { return parse_classic<int32_t>(text); }

std::optional<float> parse_float(const kavo::fbstring& text) {
  const auto value = parse_classic<float>(text);
  // A gain of NaN or infinity would poison every pixel of the display road.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// The index doubles as the enum value: "cpu" becomes "CPU" and gives 1 for the mode names. Spaces
// are not trimmed, so " CPU" gives nothing.
std::optional<int32_t> parse_choice(const kavo::fbstring& text, const choice_names& choices) {
  const kavo::fbstring upper = ascii_upper(text);
  for (size_t i = 0; i < choices.names.size(); ++i)
    if (upper == ascii_upper(choices.names[i])) return static_cast<int32_t>(i);
  return std::nullopt;
}

kavo::fbstring format_value(bool value) { return format_classic(value); }
kavo::fbstring format_value(int32_t value) { return format_classic(value); }
kavo::fbstring format_value(float value) { return format_classic(value); }

// An out-of-range number never indexes the array: with Gray and Black, value 5 and fallback 1 give
// "Black", and a bad fallback as well gives the first name.
kavo::fbstring format_choice(int32_t value, int32_t fallback, const choice_names& choices) {
  const auto valid = [&](int32_t v) { return v >= 0 && static_cast<size_t>(v) < choices.names.size(); };
  return choices.names[static_cast<size_t>(valid(value) ? value : valid(fallback) ? fallback : 0)];
}

}  // namespace kd::config
