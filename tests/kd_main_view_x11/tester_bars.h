#pragma once
// The test-pattern source's colour bars at 1920 x 1080 as regions of one colour, and the 8-bit code
// its 10-bit frames show for a bar's level.
#include <vector>

namespace kd::test {

// Rows and columns inclusive, 8-bit levels.
struct bar {
  int row0, row1, col0, col1;
  int r, g, b;
  int centre_row() const { return (row0 + row1 + 1) / 2; }
  int centre_col() const { return (col0 + col1 + 1) / 2; }
};

const std::vector<bar>& tester_bars();

// A level's 10-bit code ten(v) = v x 1023 / 255 (rounded down), shown as round(255 x ten(v) / 1023).
int shown_code(int level);

}  // namespace kd::test
