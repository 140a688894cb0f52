#pragma once
// Two plainly different smooth LUTs of different lattice sizes, written as .cube files by the tests
// of the main view's LUT loading (with and without a window).
#include <array>
#include <string>
#include <vector>

namespace kd::test {

using colour = std::array<double, 3>;

struct test_lut {
  const char* name;
  unsigned size;
  colour (*value)(double r, double g, double b);  // at a lattice point
};

// 33 points: the channels exchanged and bent.
const test_lut& swap_curve_lut();
// 17 points: inverted and mixed, nothing like the first.
const test_lut& second_lut();

// The lattice, red fastest, as the colour library stores it.
std::vector<float> lattice_of(const test_lut& lut);
// Writes the lattice as a .cube file ("%.6f" values).
void write_cube(const test_lut& lut, const std::string& path);
void write_file(const std::string& path, const std::string& text);

}  // namespace kd::test
