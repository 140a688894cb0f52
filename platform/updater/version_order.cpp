/*
 * Turns version text into a list of numbers and orders two such lists. Parsing is all or nothing:
 * one bad component rejects the whole text, so the comparison needs no error case of its own.
 */
#include "platform/updater/version_order.h"

#include <algorithm>
#include <charconv>

namespace kavo::platform::updater {
namespace {

// Text of blanks alone gives an empty view. For " 2.0 " the first kept index is 1 and the last 3,
// so the length is 3 - 1 + 1 = 3.
std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::optional<uint64_t> component_value(std::string_view digits) {
  // The empty case catches "2..0" and a trailing dot as in "2.", where the last component starts
  // at the end of the text.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits alone can still overflow: 18446744073709551616 is one above the 64-bit maximum and is
  // refused, not wrapped.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<version_parts> parse_version(std::string_view text) {
  text = trim_blanks(text);
  if (text.empty()) return std::nullopt;
  version_parts parts;
  for (size_t start = 0;;) {
    const size_t dot = text.find('.', start);
    // Without a further dot the count is npos, which takes the rest of the text.
    const std::optional<uint64_t> value = component_value(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (!value) return std::nullopt;
    parts.push_back(*value);
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

int compare_versions(const version_parts& a, const version_parts& b) {
  const size_t count = std::max(a.size(), b.size());
  for (size_t i = 0; i < count; ++i) {
    const uint64_t left = i < a.size() ? a[i] : 0;
    const uint64_t right = i < b.size() ? b[i] : 0;
    if (left != right) return left < right ? -1 : 1;
  }
  return 0;
}

}  // namespace kavo::platform::updater
