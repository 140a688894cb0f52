/*
 * Expands a small table of bands into the full RGB picture and hands out a pointer to it. Each
 * band lists its last row and its colour spans; make_bars paints the band's first row span by span
 * and copies it down to the last one. Rows and columns in the table are inclusive ends in rising
 * order. They must reach 1079 and 1919 and not pass them, or pixels would stay black or writes
 * would leave the buffer.
 */
#include "KavoDisplayCommon/tester/color_bars_smpte.h"

#include <algorithm>
#include <vector>

namespace kv {
namespace {

struct band_span {
  int last_column;  // inclusive; spans follow one another from column 0
  uint8_t r, g, b;
  bool ramp = false;  // the grey ramp instead of a flat colour
};

// The ramp: level 1 + floor((j - 450) x 255 / 1231) at column j, about five columns a level, 255 at
// its last column.
constexpr int ramp_first = 450;
constexpr int ramp_columns = 1231;

uint8_t ramp_level(int column) {
  // Column 450 gives 1, column 455 gives 1 + 1275 / 1231 = 2, and column 1680 gives 1 + 313650 /
  // 1231 = 255.
  return static_cast<uint8_t>(std::min(255, 1 + (column - ramp_first) * 255 / ramp_columns));
}

void fill_row(uint8_t* row, const std::vector<band_span>& spans) {
  int column = 0;
  for (const band_span& span : spans) {
    for (; column <= span.last_column; ++column) {
      uint8_t* p = row + column * 3;
      if (span.ramp) {
        p[0] = p[1] = p[2] = ramp_level(column);
      } else {
        p[0] = span.r;
        p[1] = span.g;
        p[2] = span.b;
      }
    }
  }
}

std::vector<uint8_t> make_bars() {
  const struct {
    int last_row;
    std::vector<band_span> spans;
  } bands[] = {
      {629,
       {{238, 102, 102, 102}, {444, 191, 191, 191}, {650, 191, 191, 0}, {856, 0, 191, 191}, {1062, 0, 191, 0},
        {1268, 191, 0, 191}, {1474, 191, 0, 0}, {1680, 0, 0, 191}, {1919, 102, 102, 102}}},
      {719, {{238, 0, 255, 255}, {444, 255, 255, 255}, {1680, 191, 191, 191}, {1919, 0, 0, 255}}},
      {809, {{238, 255, 255, 0}, {449, 0, 0, 0}, {ramp_first + ramp_columns - 1, 0, 0, 0, true}, {1919, 255, 0, 0}}},
      {1079,
       {{238, 38, 38, 38}, {553, 0, 0, 0}, {973, 255, 255, 255}, {1288, 0, 0, 0}, {1358, 5, 5, 5}, {1428, 0, 0, 0},
        {1498, 10, 10, 10}, {1680, 0, 0, 0}, {1919, 38, 38, 38}}},
  };
  constexpr size_t row_bytes = size_t{color_bars_width} * 3;
  std::vector<uint8_t> bars(color_bars_bytes);
  int row = 0;
  for (const auto& band : bands) {
    const uint8_t* first = &bars[static_cast<size_t>(row) * row_bytes];
    fill_row(&bars[static_cast<size_t>(row) * row_bytes], band.spans);
    // The loop leaves row one past the band, which is where the next band starts: 630 after the
    // band that ends at 629.
    for (++row; row <= band.last_row; ++row) std::copy(first, first + row_bytes, &bars[static_cast<size_t>(row) * row_bytes]);
  }
  return bars;
}

}  // namespace

const uint8_t* color_bars_smpte_data() {
  static const std::vector<uint8_t> bars = make_bars();
  return bars.data();
}

}  // namespace kv
