#pragma once
// Reading of /proc/cpuinfo, apart from the cache so that other machines' texts can be checked.
#include <cstdint>
#include <string_view>

#include "core/fbstring.h"

namespace kavo::core::system_info {

struct cpu_topology {
  uint32_t physical_cores = 0;    // distinct (physical id, core id) pairs
  uint32_t hardware_threads = 0;  // "processor" entries
  // The most threads any one core runs. On hybrid processors cores differ (two threads on a
  // performance core, one on an efficiency core), so threads / cores would give neither.
  uint32_t threads_per_core = 0;
  fbstring model_name;  // the first "model name", "" when there is none
};

// Entries without "physical id" and "core id" (some virtual machines) count as one core each.
cpu_topology parse_cpuinfo(std::string_view text);

}  // namespace kavo::core::system_info
