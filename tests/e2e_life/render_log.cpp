/*
 * Reads a render log into a map and finds the longest pause in it. The map orders frames by index,
 * whatever the order of the lines, and the gap search relies on that.
 */
#include "tests/e2e_life/render_log.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace kavo::e2e {

std::map<int64_t, int64_t> read_render_log(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  std::map<int64_t, int64_t> renders;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    std::istringstream line(text.substr(start, end - start));
    int64_t index = 0, at_ns = 0;
    // Lines without two leading numbers are skipped; a repeated index keeps its last time.
    if (line >> index >> at_ns) renders[index] = at_ns;
  }
  return renders;
}

int64_t longest_render_gap_ns(const std::map<int64_t, int64_t>& renders) {
  int64_t longest = 0;
  // Times 10, 30, 35 give 20.
  for (auto it = renders.begin(); it != renders.end() && std::next(it) != renders.end(); ++it)
    longest = std::max(longest, std::next(it)->second - it->second);
  return longest;
}

}  // namespace kavo::e2e
