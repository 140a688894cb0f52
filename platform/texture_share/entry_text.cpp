/*
 * Turns an entry's fields into file text and back, and holds the checks on each value.
 * format_entry writes the lines in a fixed order; parse_entry eats them from the front of a
 * shrinking view, with take_value insisting on the next key and take_line on its line end. Only
 * when the shape fits are the values checked, and the caller's fields are replaced after the last
 * check passes. The two functions must change together, since a difference in keys or order makes
 * written entries unreadable.
 */
#include "platform/texture_share/entry_text.h"

#include <charconv>
#include <utf8.h>

#include <fmt/format.h>

#include "system/surfaces/shared_surface.h"

namespace kavo::platform::texture_share {
namespace {

constexpr std::string_view entry_magic = "kavo-texshare-entry";
constexpr std::string_view entry_file_suffix = ".entry";

// Uppercase is refused, so an id has a single spelling and can be compared byte for byte with a
// file name.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The parameter is unsigned because UTF-8 bytes above 0x7f may be negative as plain char: 0xc3
// would become -61, fall below 0x20 and count as a control character.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The next line without its '\n'; false when no '\n' ends it.
bool take_line(std::string_view& text, std::string_view& line) {
  const size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return true;
}

// With key "pid", the line "pid=41" yields "41"; "pid41" fails at the '=' test, and the size test
// keeps line[key.size()] in range.
bool take_value(std::string_view& text, std::string_view key, std::string_view& value) {
  std::string_view line;
  if (!take_line(text, line)) return false;
  // An empty value passes here; each value's own check refuses it where it must not be empty.
  if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') return false;
  value = line.substr(key.size() + 1);
  return true;
}

// Twenty characters hold the largest uint64_t, 18446744073709551615. A larger value fails through
// from_chars' error, and "12x" fails because parsing ends before the text does.
template <class T>
bool parse_decimal(std::string_view text, T& out) {
  if (text.empty() || text.size() > 20) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool is_valid_entry_text(std::string_view text) {
  if (text.empty() || text.size() > max_entry_text_bytes) return false;
  for (char c : text) {
    if (is_control(static_cast<unsigned char>(c))) return false;
  }
  return utf8::is_valid(text.begin(), text.end());
}

bool is_valid_server_id(std::string_view id) {
  if (id.size() != server_id_characters) return false;
  for (char c : id) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

bool is_valid_server_surface_name(std::string_view name) {
  if (name.size() <= surface_name_prefix.size() || name.substr(0, surface_name_prefix.size()) != surface_name_prefix)
    return false;
  // The surface library reads a C string: a NUL would hide whatever follows it from the check.
  if (name.find('\0') != std::string_view::npos) return false;
  return kavo::system::is_valid_shared_surface_name(std::string(name).c_str());
}

// The length test comes first, so both substr calls stay in range: 32 id characters plus 6 for the
// suffix make 38.
bool is_entry_file_name(std::string_view file_name) {
  if (file_name.size() != server_id_characters + entry_file_suffix.size()) return false;
  return file_name.substr(server_id_characters) == entry_file_suffix &&
         is_valid_server_id(file_name.substr(0, server_id_characters));
}

std::string entry_file_name(std::string_view id) { return std::string(id) + std::string(entry_file_suffix); }

// Checks nothing itself: a line break inside a value would go out as an extra line, so the result
// needs parse_entry before use.
std::string format_entry(const entry_fields& fields) {
  return fmt::format("{} {}\nname={}\napplication={}\nid={}\nsurface={}\npid={}\ncreated={}\n", entry_magic,
                     entry_format_version, fields.name, fields.app_name, fields.uuid, fields.surface, fields.pid,
                     fields.created_ns);
}

bool parse_entry(std::string_view text, entry_fields& out, const char*& refusal) {
  refusal = "";
  if (text.size() > max_entry_bytes) {
    refusal = "longer than an entry may be";
    return false;
  }
  std::string_view line;
  if (!take_line(text, line) || line != fmt::format("{} {}", entry_magic, entry_format_version)) {
    refusal = "not an entry of this format version";
    return false;
  }
  // These views point into the caller's text; the values that are kept are copied into strings
  // before returning.
  std::string_view name, app_name, id, surface, pid, created;
  if (!take_value(text, "name", name) || !take_value(text, "application", app_name) || !take_value(text, "id", id) ||
      !take_value(text, "surface", surface) || !take_value(text, "pid", pid) ||
      !take_value(text, "created", created) || !text.empty()) {
    refusal = "its lines are not the entry's lines";
    return false;
  }
  entry_fields fields;
  if (!is_valid_entry_text(name) || !is_valid_entry_text(app_name)) {
    refusal = "a name that is empty, too long, not UTF-8 or holds control characters";
    return false;
  }
  if (!is_valid_server_id(id)) {
    refusal = "a bad id";
    return false;
  }
  if (!surface.empty() && !is_valid_server_surface_name(surface)) {
    refusal = "a bad surface name";
    return false;
  }
  if (!parse_decimal(pid, fields.pid) || fields.pid <= 0 || !parse_decimal(created, fields.created_ns)) {
    refusal = "a bad number";
    return false;
  }
  fields.name = name;
  fields.app_name = app_name;
  fields.uuid = id;
  fields.surface = surface;
  out = std::move(fields);
  return true;
}

}  // namespace kavo::platform::texture_share
