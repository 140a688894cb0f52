/*
 * Converts colours by writing them one per line to a temporary file, running transicc through the
 * shell and scaling its output back to 0..1. It also builds a repeatable set of sample colours.
 */
#include "tests/color/transicc_oracle.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace kavo::test {

std::vector<rgb> transicc_from_srgb(const std::string& profile_path, const std::vector<rgb>& inputs) {
  temp_dir dir;
  {
    std::ofstream in(dir.file("in.txt"));
    in.precision(9);
    for (const auto& c : inputs) in << c[0] * 255.0 << ' ' << c[1] * 255.0 << ' ' << c[2] * 255.0 << '\n';
  }
  // The paths come from the test itself; quoting keeps spaces in a temporary folder harmless.
  const std::string command = "transicc -n -t0 -i '*sRGB' -o '" + profile_path + "' < '" + dir.file("in.txt") +
                              "' > '" + dir.file("out.txt") + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream out(dir.file("out.txt"));
  std::vector<rgb> results;
  std::string line;
  while (std::getline(out, line)) {
    std::istringstream fields(line);
    double r = 0, g = 0, b = 0;
    // A line that does not start with three numbers is skipped and adds no result.
    if (!(fields >> r >> g >> b)) continue;
    results.push_back({static_cast<float>(r / 255.0), static_cast<float>(g / 255.0), static_cast<float>(b / 255.0)});
  }
  // Results are matched to inputs by position alone, so one lost line would shift all later
  // colours; the whole set is dropped instead.
  if (results.size() != inputs.size()) return {};
  return results;
}

std::vector<rgb> sample_colours() {
  std::vector<rgb> colours;
  for (int b = 0; b < 7; ++b)
    for (int g = 0; g < 7; ++g)
      for (int r = 0; r < 7; ++r) colours.push_back({r / 6.0f, g / 6.0f, b / 6.0f});
  // The fixed seed repeats the same engine sequence on each run. With the grid this makes 343 +
  // 100 = 443 colours.
  std::mt19937 random(20240611);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < 100; ++i) colours.push_back({unit(random), unit(random), unit(random)});
  return colours;
}

}  // namespace kavo::test
