#include "color/lut/cube_grammar.h"

#include <fast_float/fast_float.h>

#include <charconv>
#include <cmath>

namespace kavo::color::cube {
namespace {

bool is_blank(char c) { return c == '\t' || c == '\r' || c == ' '; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view skip_blanks(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  return line.substr(i);
}

bool starts_with_keyword(std::string_view line, std::string_view keyword) {
  const auto text = skip_blanks(line);
  if (text.substr(0, keyword.size()) != keyword) return false;
  return text.size() == keyword.size() || is_blank(text[keyword.size()]);
}

std::string_view after_keyword(std::string_view line, std::string_view keyword) {
  const auto text = skip_blanks(line);
  return text.size() > keyword.size() ? text.substr(keyword.size()) : std::string_view{};
}

size_text_result parse_size_text(std::string_view after_keyword, uint64_t& size) {
  size_t first = 0;
  while (first < after_keyword.size() && !is_digit(after_keyword[first])) ++first;
  if (first == after_keyword.size()) return size_text_result::no_digit;
  auto text = after_keyword.substr(first);
  while (!text.empty() && (is_blank(text.back()) || text.back() == '\n' || text.back() == '\v' || text.back() == '\f'))
    text.remove_suffix(1);
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return size_text_result::not_a_number;
  size = value;
  return size_text_result::number;
}

values_read parse_values(std::string_view line, float out[3]) {
  const char* p = line.data();
  const char* const end = p + line.size();
  values_read read;
  while (read.count < 3) {
    while (p < end && (*p == '\t' || *p == ' ')) ++p;
    if (p == end) break;
    const bool nan_token = *p == 'N' || *p == 'n';
    const bool inf_token = (*p == 'I' || *p == 'i') && end - p >= 3;
    if (nan_token || inf_token) {
      read.not_finite = true;
      return read;
    }
    float value = 0.0f;
    const auto result = fast_float::from_chars(p, end, value, fast_float::chars_format::general);
    if (result.ec == std::errc::result_out_of_range || (result.ec == std::errc() && !std::isfinite(value))) {
      read.not_finite = true;
      return read;
    }
    if (result.ec != std::errc()) break;
    p = result.ptr;
    out[read.count++] = value;
  }
  return read;
}

bool parse_domain_values(std::string_view after_keyword, float out[3]) {
  const char* p = after_keyword.data();
  const char* const end = p + after_keyword.size();
  for (int c = 0; c < 3; ++c) {
    while (p < end && is_blank(*p)) ++p;
    float value = 0.0f;
    const auto result = fast_float::from_chars(p, end, value, fast_float::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(value)) return false;
    out[c] = value;
    p = result.ptr;
    // Numbers must be separated: "0 0 0.5.5" is no domain.
    if (c < 2 && (p == end || !is_blank(*p))) return false;
  }
  while (p < end && is_blank(*p)) ++p;
  return p == end;
}

}  // namespace kavo::color::cube
