#include "core/fs/path_segment.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/fs/path_parts.h"
#include "core/strings/string_utils.h"

namespace kavo::fs {
namespace {

constexpr std::array<std::string_view, 22> reserved_device_names = {
    "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
    "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};

bool is_replaced_byte(unsigned char c) {
  if (c < 0x20) return true;
  switch (c) {
    case '"': case '/': case ':': case '<': case '>': case '?': case '\\': case '|': case '*':
      return true;
    default:
      return false;
  }
}

fbstring ascii_lower(fbstring text) {
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool is_reserved_device_name(const fbstring& name) {
  const fbstring lower = ascii_lower(name);
  return std::find(reserved_device_names.begin(), reserved_device_names.end(), lower) != reserved_device_names.end();
}

bool is_absolute_like(const fbstring& text) {
  if (text.empty()) return false;
  if (text[0] == '/' || text[0] == '\\' || text[0] == '~') return true;
  const bool ascii_letter = (text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z');
  return text.size() >= 2 && ascii_letter && text[1] == ':';
}

// No path longer than PATH_MAX can be opened. The bound also stops replacements whose values hold the
// next placeholders, which would otherwise double the text with each replacement.
constexpr size_t max_resolved_bytes = 4096;

// Steps 2 to 7 of the resolution; `text` is left as it stood before splitting. Empty when nothing usable
// remains, also when the text grows past max_resolved_bytes.
fbstring resolve_once(fbstring& text, const fbstring& fallback_name,
                      const fbvector<path_template_replacement>& replacements) {
  if (is_absolute_like(text)) text = fallback_name;
  if (text.size() > max_resolved_bytes) return {};
  for (const auto& r : replacements) {
    if (!core::string_utils::replace_all_within(text, "%" + r.key + "%", r.value, max_resolved_bytes) ||
        !core::string_utils::replace_all_within(text, "{" + r.key + "}", r.value, max_resolved_bytes))
      return {};
  }
  std::replace(text.begin(), text.end(), '\\', '/');
  fbstring result;
  for (const auto& piece : core::string_utils::split(text, "/")) {
    if (piece.empty()) continue;
    const fbstring safe = sanitize_path_segment(piece);
    combine_into(result, safe);
  }
  // A reserved name gains a "_", so the pieces may end a little longer than the text.
  return result.size() > max_resolved_bytes ? fbstring() : result;
}

}  // namespace

fbstring sanitize_path_segment(const fbstring& segment) {
  fbstring result;
  result.reserve(segment.size());
  for (const char c : segment) result.push_back(is_replaced_byte(static_cast<unsigned char>(c)) ? '_' : c);
  while (!result.empty() && (result.back() == ' ' || result.back() == '.')) result.pop_back();
  if (!result.empty() && is_reserved_device_name(result)) result.push_back('_');
  return result;
}

fbstring resolve_relative_path_template(const fbstring& templ, const fbstring& fallback,
                                        const fbvector<path_template_replacement>& replacements) {
  const fbstring fallback_name = fallback.empty() ? fbstring("output") : fallback;
  fbstring text = templ.empty() ? fallback_name : templ;
  fbstring result = resolve_once(text, fallback_name, replacements);
  if (!result.empty()) return result;
  if (text != fallback_name) {
    fbstring again = fallback_name;
    result = resolve_once(again, fallback_name, replacements);
    if (!result.empty()) return result;
  }
  return "output";
}

}  // namespace kavo::fs
