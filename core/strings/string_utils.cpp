/*
 * General helpers for text: case, trimming, splitting and replacing, conversion to bytes and wide
 * strings, whole-file reading and writing, random text and format checks. Most are independent of
 * each other; the replacing functions all end in replace_all_within, which builds the result aside
 * and swaps it in. Positions and sizes count bytes, not characters.
 */
#include "core/strings/string_utils.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <locale>
#include <mutex>
#include <random>
#include <regex>
#include <stdexcept>

#include <utf8.h>

namespace kavo::core::string_utils {
namespace {

// Works on single bytes under the global locale, so a multi-byte UTF-8 letter is not converted as
// a unit.
template <class Convert>
fbstring convert_bytes(const fbstring& s, Convert convert) {
  const auto& facet = std::use_facet<std::ctype<char>>(std::locale());
  fbstring out(s);
  for (char& c : out) c = convert(facet, c);
  return out;
}

}  // namespace

fbstring to_lower(const fbstring& s) {
  return convert_bytes(s, [](const std::ctype<char>& f, char c) { return f.tolower(c); });
}

fbstring to_upper(const fbstring& s) {
  return convert_bytes(s, [](const std::ctype<char>& f, char c) { return f.toupper(c); });
}

std::string_view trim(std::string_view s) {
  // The cast matters because isspace is undefined for negative values, which bytes above 127 have
  // where char is signed.
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool contains(const fbstring& s, const fbstring& part) { return s.find(part) != fbstring::npos; }
bool starts_with(const fbstring& s, const fbstring& prefix) { return s.starts_with(prefix); }
bool ends_with(const fbstring& s, const fbstring& suffix) { return s.ends_with(suffix); }

// Empty fields are kept: "a,,b," at "," gives "a", "", "b" and "". Empty text gives no fields, and
// an empty separator gives the whole text as one.
fbvector<fbstring> split(const fbstring& s, const fbstring& separator) {
  fbvector<fbstring> fields;
  if (s.empty()) return fields;
  if (separator.empty()) return {s};
  size_t start = 0;
  for (size_t at = s.find(separator); at != fbstring::npos; at = s.find(separator, start)) {
    fields.emplace_back(s, start, at - start);
    start = at + separator.size();
  }
  fields.emplace_back(s, start);
  return fields;
}

fbstring join(const fbvector<fbstring>& parts, const fbstring& separator) {
  fbstring out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

fbstring replace_all_copy(const fbstring& s, const fbstring& from, const fbstring& to) {
  fbstring out(s);
  replace_all(out, from, to);
  return out;
}

void replace_all(fbstring& s, const fbstring& from, const fbstring& to) {
  // npos is the largest size_t, so the limit never applies and the result needs no check.
  replace_all_within(s, from, to, fbstring::npos);
}

// False means the limit was hit and `s` is unchanged. Text already above the limit is refused even
// if the replacements would shrink it. Inserted text is not searched again, so `to` may contain
// `from`.
bool replace_all_within(fbstring& s, const fbstring& from, const fbstring& to, size_t max_size) {
  if (s.size() > max_size) return false;
  if (from.empty()) return true;
  fbstring out;
  size_t start = 0;
  for (size_t at = s.find(from); at != fbstring::npos; at = s.find(from, start)) {
    // Checked before appending: "aXbX" with X replaced by "--" and a limit of 5 passes at 3, then
    // fails at 6.
    if (out.size() + (at - start) + to.size() > max_size) return false;
    out.append(s, start, at - start).append(to);
    start = at + from.size();
  }
  if (out.size() + (s.size() - start) > max_size) return false;
  out.append(s, start);
  s.swap(out);
  return true;
}

fbstring escape_quotes(const fbstring& s) { return replace_all_copy(s, "'", "''"); }

// The two-character mark put in front is what str2bytes removes; str2bytes drops the first two
// characters without comparing them.
fbstring bytes2str(const fbvector<uint8_t>& bytes) {
  fbstring out("!!");
  out.append(bytes.begin(), bytes.end());
  return out;
}

fbvector<uint8_t> str2bytes(const fbstring& s) {
  if (s.size() < 2) throw std::length_error("str2bytes: text shorter than its two-character mark");
  return fbvector<uint8_t>(s.begin() + 2, s.end());
}

std::wstring string_to_wide(const fbstring& s) {
  // Raises an exception on invalid UTF-8. Each code point becomes one wchar_t, which presumes a
  // 32-bit wchar_t.
  std::u32string code_points = utf8::utf8to32(s);
  return std::wstring(code_points.begin(), code_points.end());
}

fbstring wide_to_string(const std::wstring& w) {
  fbstring out;
  for (wchar_t c : w) utf8::append(static_cast<char32_t>(c), std::back_inserter(out));
  return out;
}

fbstring load_file(const fbstring& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // Reads until the end instead of asking for a size, since /proc files report a size of 0. A file
  // that cannot be opened and an empty one give the same result.
  return fbstring(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool save_file(const fbstring& content, const fbstring& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so a write error that shows up only then still turns the result
  // false.
  out.close();
  return !out.fail();
}

fbstring random_string(size_t n) {
  static constexpr char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static std::mutex generator_lock;
  static std::mt19937 generator{std::random_device{}()};
  // sizeof counts the terminating zero, so the last valid index is 63 - 2 = 61.
  std::uniform_int_distribution<size_t> pick(0, sizeof(alphabet) - 2);
  fbstring out(n, '0');
  // The generator is shared by all callers, and drawing from it changes its state.
  std::lock_guard lock(generator_lock);
  for (char& c : out) c = alphabet[pick(generator)];
  return out;
}

bool is_email_valid(const char* text) {
  static const std::regex pattern("^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}$", std::regex::ECMAScript);
  return text != nullptr && std::regex_match(text, pattern);
}

bool is_integer(const fbstring& s) {
  int32_t value = 0;
  const char* end = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(s.data(), end, value);
  // The whole text must be consumed and fit 32 bits: "-5" passes, while "12a", "+5", " 5" and
  // "2147483648" do not.
  return !s.empty() && ec == std::errc() && ptr == end;
}

}  // namespace kavo::core::string_utils
