/*
 * Recognises keywords, sizes, domains and lattice values in single lines of .cube text, keeping no
 * state between calls. Readers match a line with starts_with_keyword, cut the keyword off with
 * after_keyword and hand the rest to parse_size_text or parse_domain_values; data lines go to
 * parse_values. The parsers report a refusal through their result and log nothing, so the error
 * line is the caller's part.
 */
#include "color/lut/cube_grammar.h"

#include <fast_float/fast_float.h>

#include <cmath>

namespace kavo::color::cube {
namespace {

bool is_blank(char c) { return c == '\t' || c == '\r' || c == ' '; }
bool is_trailing_blank(char c) { return is_blank(c) || c == '\n' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char to_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string_view skip_blanks(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  return line.substr(i);
}

bool starts_with_keyword(std::string_view line, std::string_view keyword) {
  const auto text = skip_blanks(line);
  if (text.size() < keyword.size()) return false;
  for (size_t i = 0; i < keyword.size(); ++i) {
    if (to_upper(text[i]) != to_upper(keyword[i])) return false;
  }
  // The keyword must end the text or be followed by a blank, so "LUT_3D_SIZEX 33" does not match
  // LUT_3D_SIZE.
  return text.size() == keyword.size() || is_blank(text[keyword.size()]);
}

// Cuts by length alone, so the line must have matched starts_with_keyword with the same keyword
// first.
std::string_view after_keyword(std::string_view line, std::string_view keyword) {
  const auto text = skip_blanks(line);
  return text.size() > keyword.size() ? text.substr(keyword.size()) : std::string_view{};
}

bool parse_size_text(std::string_view after_keyword, uint64_t& size) {
  auto text = skip_blanks(after_keyword);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  size_t digits = 0;
  uint64_t value = 0;
  for (; digits < text.size() && is_digit(text[digits]); ++digits) {
    const auto digit = static_cast<uint64_t>(text[digits] - '0');
    // Tested before the multiplication, because unsigned overflow would wrap silently to a
    // smaller, plausible size.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  if (digits == 0 || value == 0) return false;
  size_t end = digits;
  while (end < text.size() && is_trailing_blank(text[end])) ++end;
  // "+33 # note" passes with 33, since the scan ends at the "#"; "33.0" stops at the point and is
  // refused. `size` is written only after this test.
  if (end != text.size() && text[end] != '#') return false;
  size = value;
  return true;
}

bool is_data_start(char c) { return is_digit(c) || c == '-' || c == '.' || c == 'N' || c == 'n'; }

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
    // A signed "-inf" slips past the token test above, which looks at the first character;
    // fast_float parses it, and the isfinite test catches it here.
    if (result.ec == std::errc::result_out_of_range || (result.ec == std::errc() && !std::isfinite(value))) {
      read.not_finite = true;
      return read;
    }
    // Text that is no number ends the reading without an error: "0.1 0.2 x" returns a count of 2,
    // and the caller decides what that means.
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
