#include "tools/frame_link/test_card.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kavo::tools {
namespace {

using card_code = std::array<uint16_t, 3>;

// 767 is 75 % of 1023; 64 and 940 are the video range's black and white.
constexpr card_code card_codes[test_card_rows][test_card_columns] = {
    {{0, 0, 0}, {64, 64, 64}, {512, 512, 512}, {940, 940, 940}},
    {{767, 0, 0}, {0, 767, 0}, {0, 0, 767}, {1023, 1023, 1023}},
    {{767, 767, 0}, {0, 767, 767}, {767, 0, 767}, {767, 767, 767}},
    {{128, 128, 128}, {320, 320, 320}, {704, 704, 704}, {852, 512, 200}},
};

// Cell `index` of `count` cells over `extent` pixels, as its first pixel and the next cell's.
std::pair<int, int> card_cell(int extent, int count, int index) {
  return {index * extent / count, (index + 1) * extent / count};
}

}  // namespace

std::vector<card_patch> test_card_patches(int width, int height) {
  // The band keeps neighbouring patches apart by more than a scaler's filter reaches at the sizes the
  // card is shown at.
  const int band = std::max(0, std::min(width, height) / 64);
  std::vector<card_patch> patches;
  for (int row = 0; row < test_card_rows; ++row) {
    const auto [top, bottom] = card_cell(height, test_card_rows, row);
    for (int column = 0; column < test_card_columns; ++column) {
      const auto [left, right] = card_cell(width, test_card_columns, column);
      card_patch patch;
      patch.x = left + band;
      patch.y = top + band;
      patch.width = right - left - 2 * band;
      patch.height = bottom - top - 2 * band;
      if (patch.width < 1 || patch.height < 1) return {};
      std::copy(card_codes[row][column].begin(), card_codes[row][column].end(), patch.code);
      patches.push_back(patch);
    }
  }
  return patches;
}

}  // namespace kavo::tools
