/*
 * Turns the text of /proc/cpuinfo into core and thread counts plus a model name. The text is read
 * line by line into one pending processor entry; a blank line, the next "processor" key or the end
 * of the text closes it and adds it to a map keyed by package and core. The totals come from that
 * map at the end.
 */
#include "core/machine/cpu_topology.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/strings/string_utils.h"

namespace kavo::core::system_info {
namespace {

using kavo::core::string_utils::trim;

struct processor_entry {
  fbstring physical_id, core_id;
};

}  // namespace

cpu_topology parse_cpuinfo(std::string_view text) {
  cpu_topology result;
  std::map<std::pair<fbstring, fbstring>, uint32_t> threads_of_core;
  uint32_t cores_without_ids = 0;
  bool in_processor = false;
  processor_entry entry;

  // Does nothing unless a "processor" line opened an entry, so a blank line followed by a new
  // "processor" counts the entry once.
  const auto finish_entry = [&] {
    if (!in_processor) return;
    ++result.hardware_threads;
    if (entry.physical_id.empty() || entry.core_id.empty()) {
      ++cores_without_ids;
    } else {
      ++threads_of_core[{entry.physical_id, entry.core_id}];
    }
    in_processor = false;
    entry = {};
  };

  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      if (trim(line).empty()) finish_entry();
      continue;
    }
    const std::string_view key = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    if (key == "processor") {
      finish_entry();
      in_processor = true;
    } else if (key == "physical id") {
      entry.physical_id = fbstring(value);
    } else if (key == "core id") {
      entry.core_id = fbstring(value);
    } else if (key == "model name" && result.model_name.empty()) {
      result.model_name = fbstring(value);
    }
  }
  finish_entry();

  result.physical_cores = static_cast<uint32_t>(threads_of_core.size()) + cores_without_ids;
  // Two cores with two threads and four with one give 8 hardware threads, 6 cores and 2 here.
  result.threads_per_core = cores_without_ids > 0 ? 1 : 0;
  for (const auto& [core, threads] : threads_of_core) result.threads_per_core = std::max(result.threads_per_core, threads);
  return result;
}

}  // namespace kavo::core::system_info
