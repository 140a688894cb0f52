/*
 * Hands floats to a Python script through a temporary text file and parses the numbers it prints
 * back into doubles.
 */
#include "tests/color/python_peer.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace kavo::test {

std::vector<double> run_python_peer(const std::string& script, const std::string& arguments,
                                    const std::vector<float>& input) {
  temp_dir dir;
  {
    std::ofstream in(dir.file("in.txt"));
    char text[32];
    for (const float v : input) {
      // Nine significant digits are enough to recover the same float from its decimal text.
      std::snprintf(text, sizeof text, "%.9g\n", static_cast<double>(v));
      in << text;
    }
  }
  // The block above has closed in.txt, so its contents are flushed before the shell opens it.
  const std::string command = std::string(KAVO_SYSTEM_PYTHON) + " '" KAVO_TEST_SOURCE_DIR "/color/peers/" + script +
                              "' " + arguments + " < '" + dir.file("in.txt") + "' > '" + dir.file("out.txt") + "'";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream out(dir.file("out.txt"));
  std::vector<double> values;
  double v = 0;
  while (out >> v) values.push_back(v);
  return values;
}

}  // namespace kavo::test
