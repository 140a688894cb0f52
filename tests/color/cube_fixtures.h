#pragma once
// .cube texts written by the tests, in the layouts real files come in.
#include <string>
#include <vector>

namespace kavo::test {

struct cube_layout {
  unsigned size;
  bool crlf;       // CR LF line ends
  bool tabs;       // tabs between keywords and values
  bool comments;   // comment and blank lines among the data
  bool negatives;  // values below 0 and above 1
};

// Seeded lattice values for a layout (N^3 x 3 floats, red fastest).
std::vector<float> cube_values(const cube_layout& layout);
// The file text for those values, with TITLE and DOMAIN lines.
std::string cube_text(const cube_layout& layout, const std::vector<float>& values);

void write_text_file(const std::string& path, const std::string& text);
std::string read_text_file(const std::string& path);

// The lattice as OpenColorIO evaluates the file at its lattice points; empty when the peer failed.
std::vector<float> ocio_lattice(const std::string& path, unsigned size);

}  // namespace kavo::test
