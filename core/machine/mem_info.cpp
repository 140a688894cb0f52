/*
 * Reads the kernel's memory figures from "key: number kB" lines and offers them as a struct or as
 * formatted text. get_mem_string goes through get_mem_info, which loads the file and passes it to
 * parse_meminfo; an unreadable file arrives as empty text and so yields the default figures.
 */
#include "core/machine/mem_info.h"

#include <charconv>

#include "core/strings/string_ring.h"
#include "core/strings/string_utils.h"

namespace kavo::core::system_info {
namespace {

constexpr uint64_t fallback_total = 536'870'912;  // 512 MiB

// The value of "key:   1234 kB" in bytes, 0 when absent.
uint64_t field_bytes(std::string_view text, std::string_view key) {
  size_t pos = 0;
  while ((pos = text.find(key, pos)) != std::string_view::npos) {
    // The key must begin a line and end at a colon, so a longer name that merely contains it is
    // passed over.
    const bool line_start = pos == 0 || text[pos - 1] == '\n';
    const size_t after = pos + key.size();
    if (line_start && after < text.size() && text[after] == ':') {
      size_t digits = text.find_first_of("0123456789", after);
      if (digits == std::string_view::npos) return 0;
      uint64_t value = 0;
      const auto parsed = std::from_chars(text.data() + digits, text.data() + text.size(), value);
      if (parsed.ec != std::errc()) return 0;
      // Four characters are enough for " kB": "16 kB" gives 16384, while a number without the unit
      // is taken as bytes.
      const std::string_view rest = text.substr(static_cast<size_t>(parsed.ptr - text.data()), 4);
      return rest.find("kB") != std::string_view::npos ? value * 1024 : value;
    }
    pos = after;
  }
  return 0;
}

}  // namespace

mem_info parse_meminfo(std::string_view text) {
  mem_info info;
  uint64_t total = field_bytes(text, "MemTotal");
  if (total == 0) total = fallback_total;
  uint64_t available = field_bytes(text, "MemAvailable");
  // The 512 MiB default total gives 402653184 bytes here.
  if (available == 0) available = static_cast<uint64_t>(static_cast<double>(total) * 0.75);
  info.total_physical = info.total_virtual = total;
  info.available_physical = info.available_virtual = available;
  return info;
}

void get_mem_info(mem_info& info) { info = parse_meminfo(string_utils::load_file("/proc/meminfo")); }

const char* get_mem_string() {
  mem_info info;
  get_mem_info(info);
  const double megabytes = static_cast<double>(info.total_physical + 1'047'552) / 1'048'576.0;
  return string_utils::string_fmt("%9.2f Mb", megabytes);
}

}  // namespace kavo::core::system_info
