/*
 * Runs a shell command and turns the tagged lines of its output into a map from name to number,
 * which it drops if the command fails.
 */
#include "bench/support/child_figures.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace bench_support {

std::map<std::string, double> child_figures(const std::string& command, const std::string& tag) {
  std::map<std::string, double> figures;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return figures;
  char line[16384];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word != tag) continue;
    while (words >> word) {
      const auto equals = word.find('=');
      // With "fps=59.9" the key is "fps" and the value 59.9; a repeated name keeps its last value.
      if (equals != std::string::npos) figures[word.substr(0, equals)] = std::atof(word.c_str() + equals + 1);
    }
  }
  if (pclose(pipe) != 0) figures.clear();
  return figures;
}

}  // namespace bench_support
