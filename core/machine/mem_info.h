#pragma once
#include <cstdint>
#include <string_view>

namespace kavo::core {

struct mem_info {
  uint64_t total_physical = 0;
  uint64_t available_physical = 0;
  uint64_t total_virtual = 0;      // the same as total_physical
  uint64_t available_virtual = 0;  // the same as available_physical
  uint64_t reserved = 0;           // always 0
};

}  // namespace kavo::core

namespace kavo::core::system_info {

// MemTotal and MemAvailable of /proc/meminfo in bytes. When the text gives no total, 512 MiB; when it
// gives no MemAvailable (kernels before 3.14), three quarters of the total.
mem_info parse_meminfo(std::string_view text);

void get_mem_info(mem_info& info);
// "%9.2f Mb" of the installed memory, in the formatting ring.
const char* get_mem_string();

}  // namespace kavo::core::system_info
