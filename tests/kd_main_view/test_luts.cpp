/*
 * Builds two lookup tables from formulas and turns them into the numbers a .cube file carries.
 * lattice_of samples a formula over the grid and write_cube prints those same samples, so the
 * vector and the file agree value for value.
 */
#include "tests/kd_main_view/test_luts.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace kd::test {

const test_lut& swap_curve_lut() {
  static const test_lut lut{"swap_curve", 33, [](double r, double g, double b) -> colour {
                              return {std::pow(g, 0.6), 0.1 + 0.8 * b, r * r};
                            }};
  return lut;
}

const test_lut& second_lut() {
  static const test_lut lut{"second", 17, [](double r, double g, double b) -> colour {
                              return {1.0 - b, std::pow(r, 1.5), 0.25 + 0.5 * g};
                            }};
  return lut;
}

std::vector<float> lattice_of(const test_lut& lut) {
  std::vector<float> values;
  // Needs at least two points per side. With 33 points the step is 1/32, so index 32 lands on
  // exactly 1.0.
  const double step = 1.0 / (lut.size - 1);
  for (unsigned b = 0; b < lut.size; ++b)
    for (unsigned g = 0; g < lut.size; ++g)
      for (unsigned r = 0; r < lut.size; ++r) {
        const colour c = lut.value(r * step, g * step, b * step);
        for (double v : c) {
          // As the file holds it.
          char text[32];
          // Rounding through the text gives the float that a reader parses from the file: 1/3 is
          // held as 0.333333, not as the float nearest to 1/3.
          std::snprintf(text, sizeof(text), "%.6f", v);
          values.push_back(std::strtof(text, nullptr));
        }
      }
  return values;
}

void write_cube(const test_lut& lut, const std::string& path) {
  const std::vector<float> values = lattice_of(lut);
  std::string text = "TITLE \"" + std::string(lut.name) + "\"\nLUT_3D_SIZE " + std::to_string(lut.size) + "\n";
  char line[96];
  for (size_t i = 0; i + 2 < values.size(); i += 3) {
    std::snprintf(line, sizeof(line), "%.6f %.6f %.6f\n", values[i], values[i + 1], values[i + 2]);
    text += line;
  }
  write_file(path, text);
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace kd::test
