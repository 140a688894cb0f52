#include "tests/kd_main_view_x11/tester_bars.h"

namespace kd::test {

const std::vector<bar>& tester_bars() {
  static const std::vector<bar> list = {
      // The top band's nine bars.
      {0, 629, 0, 238, 102, 102, 102},      {0, 629, 239, 444, 191, 191, 191}, {0, 629, 445, 650, 191, 191, 0},
      {0, 629, 651, 856, 0, 191, 191},      {0, 629, 857, 1062, 0, 191, 0},   {0, 629, 1063, 1268, 191, 0, 191},
      {0, 629, 1269, 1474, 191, 0, 0},      {0, 629, 1475, 1680, 0, 0, 191},  {0, 629, 1681, 1919, 102, 102, 102},
      // The second band.
      {630, 719, 0, 238, 0, 255, 255},      {630, 719, 239, 444, 255, 255, 255}, {630, 719, 1681, 1919, 0, 0, 255},
      // The third band's ends and its black.
      {720, 809, 0, 238, 255, 255, 0},      {720, 809, 239, 449, 0, 0, 0},    {720, 809, 1681, 1919, 255, 0, 0},
      // The bottom band: greys, white and the near-black steps.
      {810, 1079, 0, 238, 38, 38, 38},      {810, 1079, 554, 973, 255, 255, 255}, {810, 1079, 1289, 1358, 5, 5, 5},
      {810, 1079, 1429, 1498, 10, 10, 10},  {810, 1079, 1499, 1680, 0, 0, 0},
  };
  return list;
}

int shown_code(int level) {
  const int ten = level * 1023 / 255;
  return (255 * ten * 2 + 1023) / (2 * 1023);
}

}  // namespace kd::test
