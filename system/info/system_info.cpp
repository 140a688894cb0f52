#include "system/info/system_info.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace kavo::system::info {
namespace {

constexpr size_t text_bytes = 128;
char g_cpu_text[text_bytes];
char g_memory_text[text_bytes];

std::string cpu_brand() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) != 0) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const auto first = line.find_first_not_of(" \t", colon + 1);
    return first == std::string::npos ? std::string() : line.substr(first);
  }
  return {};
}

}  // namespace

const char* cpu() {
  std::snprintf(g_cpu_text, sizeof g_cpu_text, "%s", cpu_brand().c_str());
  return g_cpu_text;
}

const char* memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  const unsigned long long bytes =
      pages > 0 && page_size > 0 ? static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size)
                                 : 0;
  human_size(bytes, g_memory_text, sizeof g_memory_text);
  return g_memory_text;
}

int human_size(unsigned long long bytes, char* buf, size_t size) {
  constexpr unsigned long long kib = 1024ull;
  constexpr unsigned long long mib = kib * 1024;
  constexpr unsigned long long gib = mib * 1024;
  constexpr unsigned long long tib = gib * 1024;
  double value = 0.0;
  const char* unit = "TB";
  if (bytes <= kib) {
    value = static_cast<double>(bytes);
    unit = "B";
  } else if (bytes < mib) {
    value = static_cast<double>(bytes) / 1024.0;
    unit = "KB";
  } else if (bytes < gib) {
    value = static_cast<double>(bytes >> 10) / 1024.0;
    unit = "MB";
  } else if (bytes < tib) {
    value = static_cast<double>(bytes >> 20) / 1024.0;
    unit = "GB";
  } else {
    value = static_cast<double>(bytes >> 30) / 1024.0;
  }
  return std::snprintf(buf, size, "%.02lf %s", value, unit);
}

}  // namespace kavo::system::info
