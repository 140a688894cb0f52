#pragma once
// The text of one server's entry file. Entries are read from a folder other programs of the user write
// to, so the reader takes nothing on trust: the whole file is at most max_entry_bytes, its lines come
// in this order with these keys and nothing else, and each value is checked before it is used.
//
//   kavo-texshare-entry 1
//   name=<server name>
//   application=<publishing process's name>
//   id=<32 lowercase hex digits>
//   surface=<shared-memory surface name, or empty before the first frame>
//   pid=<decimal>
//   created=<nanoseconds since the epoch, decimal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavo::platform::texture_share {

inline constexpr int entry_format_version = 1;
inline constexpr size_t max_entry_bytes = 4096;
// Names and application names: enough for any server a person would pick, small enough that a list
// line in the UI stays a line.
inline constexpr size_t max_entry_text_bytes = 256;
inline constexpr size_t server_id_characters = 32;
// Every surface of a server is named "/kavo-texshare-<id>-<n>".
inline constexpr std::string_view surface_name_prefix = "/kavo-texshare-";

struct entry_fields {
  std::string name;
  std::string app_name;
  std::string uuid;
  std::string surface;
  int64_t pid = 0;
  uint64_t created_ns = 0;
};

// 1-256 bytes of valid UTF-8 without control characters (a line break would end the value early).
bool is_valid_entry_text(std::string_view text);
// 32 characters of [0-9a-f].
bool is_valid_server_id(std::string_view id);
// "/kavo-texshare-" then only [A-Za-z0-9._-], within the surface library's name rule.
bool is_valid_server_surface_name(std::string_view name);
// "<id>.entry" of a valid id.
bool is_entry_file_name(std::string_view file_name);
std::string entry_file_name(std::string_view id);

std::string format_entry(const entry_fields& fields);
// False, with `refusal` naming the first fault, for any text that does not follow the format.
bool parse_entry(std::string_view text, entry_fields& out, const char*& refusal);

}  // namespace kavo::platform::texture_share
