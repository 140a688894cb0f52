/*
 * Builds .cube texts from a layout's flags, moves them to and from disk, and fetches a peer's
 * reading of the same file. A test passes one layout to the value maker and the text maker, writes
 * the result, then hands its path to the peer. Nothing is shared between calls except the files.
 */
#include "tests/color/cube_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace kavo::test {

std::vector<float> cube_values(const cube_layout& layout) {
  // The seed depends on size and sign range alone, so size 2 without negatives starts from 15838
  // on each run, and changing line ends or tabs keeps the values.
  std::mt19937 random(layout.size * 7919u + (layout.negatives ? 1u : 0u));
  std::uniform_real_distribution<float> value(layout.negatives ? -0.5f : 0.0f, layout.negatives ? 1.5f : 1.0f);
  std::vector<float> values(size_t(layout.size) * layout.size * layout.size * 3);
  for (auto& v : values) v = value(random);
  return values;
}

std::string cube_text(const cube_layout& layout, const std::vector<float>& values) {
  const std::string eol = layout.crlf ? "\r\n" : "\n";
  const char gap = layout.tabs ? '\t' : ' ';
  std::string text = "TITLE" + std::string(1, gap) + "\"test lattice\"" + eol;
  if (layout.comments) text += "# written by the colour tests" + eol + eol;
  text += "DOMAIN_MIN 0 0 0" + eol + "DOMAIN_MAX 1 1 1" + eol;
  text += "LUT_3D_SIZE" + std::string(1, gap) + std::to_string(layout.size) + eol;
  if (layout.comments) text += eol + "# data follows" + eol;
  char line[128];
  for (size_t i = 0; i < values.size(); i += 3) {
    // i steps by three floats, so a comment and a blank line land before points 0, 100, 200 and so
    // on.
    if (layout.comments && i % 300 == 0) text += "# row " + std::to_string(i / 3) + eol + eol;
    std::snprintf(line, sizeof line, "%s%.7g%c%.7g%c%.7g", layout.tabs ? "\t" : "", values[i], gap, values[i + 1],
                  gap, values[i + 2]);
    text += line + eol;
  }
  return text;
}

void write_text_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::vector<float> ocio_lattice(const std::string& path, unsigned size) {
  temp_dir dir;
  // The shell sees both paths in single quotes, so a path must not hold one itself.
  const std::string command = std::string(KAVO_SYSTEM_PYTHON) + " '" KAVO_TEST_SOURCE_DIR
                              "/color/peers/ocio_cube_lattice.py' '" + path + "' " + std::to_string(size) + " > '" +
                              dir.file("out.txt") + "'";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream out(dir.file("out.txt"));
  std::vector<float> values;
  float v = 0;
  while (out >> v) values.push_back(v);
  // A partial answer counts as failure: size 2 needs exactly 24 floats.
  if (values.size() != size_t(size) * size * size * 3) return {};
  return values;
}

}  // namespace kavo::test
