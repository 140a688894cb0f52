// The test-pattern source's pictures against their definitions written out here: gradients, sine
// notch and the colour-bar picture, in packed 10-bit words (blue in bits 0-9) and 8-bit bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "KavoDisplayCommon/tester/color_bars_smpte.h"
#include "KavoDisplayCommon/tester/tester_patterns.h"

namespace {

// Recomputes each picture pixel by pixel with plain formulas and compares it with what the writers
// put into a buffer. The pixel helper hides the two storage forms, so one loop serves packed
// 10-bit words and 8-bit bytes, and ten scales 8-bit levels up for the former. The colour bars are
// checked in two stages: first the 1920-column source picture, then its enlargement. This flag
// stays true so that the writers run to the end; the last test passes a false one.
const std::atomic<bool> keep_going{true};

// Integer scaling that rounds down: 255 gives 1023, 102 gives 409.
int ten(int v) { return v * 1023 / 255; }

struct rgb_value {
  int r, g, b;
};

// The pixel (row i, column j) of a frame, as the display reads it.
rgb_value pixel(const std::vector<uint8_t>& frame, const kd::pattern_layout& layout, int i, int j) {
  // The cast comes first so that the product is computed in size_t. In a 37-column frame, row 2,
  // column 3 is pixel 77.
  const size_t index = static_cast<size_t>(i) * layout.width + j;
  if (layout.ten_bit) {
    uint32_t word = 0;
    std::memcpy(&word, &frame[index * 4], 4);
    EXPECT_EQ(word >> 30, 3u) << "alpha bits of " << i << ", " << j;
    // Red sits in bits 20 to 29 and green in bits 10 to 19. The 8-bit forms below store red first
    // instead.
    return {static_cast<int>((word >> 20) & 1023), static_cast<int>((word >> 10) & 1023), static_cast<int>(word & 1023)};
  }
  const uint8_t* p = &frame[index * layout.bytes_per_pixel];
  if (layout.bytes_per_pixel == 4) {
    EXPECT_EQ(p[3], 255) << "fourth byte of " << i << ", " << j;
  }
  return {p[0], p[1], p[2]};
}

// Odd sizes expose rounding and stride mistakes that round numbers would hide. The one-column and
// one-row layouts reach the cases where size minus one is zero.
const kd::pattern_layout layouts[] = {
    {37, 21, 4, true}, {37, 21, 4, false}, {37, 21, 3, false}, {1, 3, 4, true}, {3, 1, 3, false}};

std::string name(const kd::pattern_layout& l) {
  return std::to_string(l.width) + "x" + std::to_string(l.height) + (l.ten_bit ? " 10-bit" : " 8-bit x" + std::to_string(l.bytes_per_pixel));
}

TEST(tester_patterns, gradients_follow_the_xor_pattern_with_a_modulo_that_is_never_negative) {
  for (const kd::pattern_layout& layout : layouts) {
    for (const int k : {0, 1, 63}) {
      SCOPED_TRACE(name(layout) + ", frame " + std::to_string(k));
      std::vector<uint8_t> frame(layout.bytes());
      ASSERT_TRUE(kd::write_gradient(frame.data(), layout, k, 64, keep_going));
      // Rounds down: frame 1 of 64 gives 3, frame 63 gives 251.
      const int base = k * 255 / 64;
      for (int i = 0; i < layout.height; ++i) {
        for (int j = 0; j < layout.width; ++j) {
          // The remainder in C++ takes the sign of the dividend. Frame 0 at row 0, column 1 gives
          // -1 % 256 = -1, which the next line lifts to 255.
          int v = (base - (i ^ j) % 255) % 256;
          if (v < 0) v += 256;
          const rgb_value p = pixel(frame, layout, i, j);
          if (layout.ten_bit) {
            // The 10-bit ramps divide by size minus one, so the last column reaches 1023 exactly;
            // a single column stays at 0 and a single row keeps blue at 1023.
            const int green = layout.width > 1 ? j * 1023 / (layout.width - 1) : 0;
            const int blue = layout.height > 1 ? 1023 - i * 1023 / (layout.height - 1) : 1023;
            ASSERT_EQ(p.r, ten(v)) << i << ", " << j;
            ASSERT_EQ(p.g, green) << i << ", " << j;
            ASSERT_EQ(p.b, blue) << i << ", " << j;
          } else {
            ASSERT_EQ(p.r, v) << i << ", " << j;
            // The 8-bit ramps divide by the full size and stop short of the end: the last of 37
            // columns gives 36 * 255 / 37 = 248.
            ASSERT_EQ(p.g, j * 255 / layout.width) << i << ", " << j;
            ASSERT_EQ(p.b, 255 - i * 255 / layout.height) << i << ", " << j;
          }
        }
      }
    }
  }
}

TEST(tester_patterns, the_sine_notch_is_the_same_in_every_row_and_channel) {
  for (const kd::pattern_layout& layout : layouts) {
    for (const int k : {0, 16}) {
      SCOPED_TRACE(name(layout) + ", frame " + std::to_string(k));
      std::vector<uint8_t> frame(layout.bytes());
      ASSERT_TRUE(kd::write_sine(frame.data(), layout, k, 64, keep_going));
      // The notch swings across the width over the 64 frames: frame 0 puts it at the middle, 18.5
      // of 37 columns, and frame 16 at the right edge.
      const double x0 = (std::sin(2.0 * std::numbers::pi * k / 64) * 0.5 + 0.5) * layout.width;
      for (int i = 0; i < layout.height; ++i) {
        for (int j = 0; j < layout.width; ++j) {
          // Black at x0, growing with the square of the distance and capped at full white. At
          // width 37 the cap is reached about 6.1 columns away.
          const double v = std::min((j - x0) * (j - x0) / layout.width, 1.0);
          const int grey = static_cast<int>(v * (layout.ten_bit ? 1023 : 255));
          const rgb_value p = pixel(frame, layout, i, j);
          ASSERT_EQ(p.r, grey) << i << ", " << j;
          ASSERT_EQ(p.g, grey) << i << ", " << j;
          ASSERT_EQ(p.b, grey) << i << ", " << j;
        }
      }
    }
  }
}

TEST(tester_patterns, eight_bit_frames_of_three_bytes_have_no_fourth_byte) {
  const kd::pattern_layout layout{5, 2, 3, false};
  std::vector<uint8_t> frame(layout.bytes() + 8, 0xEE);  // the guard bytes past the frame stay
  // 5 x 2 x 3 = 30. The last pixel fills bytes 27 to 29, so a fourth byte would land on the first
  // guard byte.
  ASSERT_EQ(layout.bytes(), 30u);
  ASSERT_TRUE(kd::write_color_bars(frame.data(), layout, keep_going));
  for (size_t i = 30; i < frame.size(); ++i) EXPECT_EQ(frame[i], 0xEE) << i;
}

TEST(tester_patterns, colour_bars_hold_the_bands_of_the_hd_picture) {
  const uint8_t* bars = kv::color_bars_smpte_data();
  const auto at = [bars](int row, int column) {
    const uint8_t* p = bars + (static_cast<size_t>(row) * 1920 + column) * 3;
    return std::vector<int>{p[0], p[1], p[2]};
  };
  // Both columns are inclusive ends of a band, so a band one column too wide or too narrow fails.
  struct probe {
    int row, first_column, last_column;
    std::vector<int> rgb;
  };
  // The rows include both edges of each band of rows: 0 and 629, 630 and 719, 720 and 809, 810 and
  // 1079.
  const probe probes[] = {
      {0, 0, 238, {102, 102, 102}},      {629, 239, 444, {191, 191, 191}},  {300, 445, 650, {191, 191, 0}},
      {300, 651, 856, {0, 191, 191}},    {300, 857, 1062, {0, 191, 0}},     {300, 1063, 1268, {191, 0, 191}},
      {300, 1269, 1474, {191, 0, 0}},    {300, 1475, 1680, {0, 0, 191}},    {300, 1681, 1919, {102, 102, 102}},
      {630, 0, 238, {0, 255, 255}},      {700, 239, 444, {255, 255, 255}},  {719, 445, 1680, {191, 191, 191}},
      {650, 1681, 1919, {0, 0, 255}},    {720, 0, 238, {255, 255, 0}},      {809, 239, 449, {0, 0, 0}},
      {760, 1681, 1919, {255, 0, 0}},    {810, 0, 238, {38, 38, 38}},       {900, 239, 553, {0, 0, 0}},
      {1000, 554, 973, {255, 255, 255}}, {1079, 974, 1288, {0, 0, 0}},      {950, 1289, 1358, {5, 5, 5}},
      {950, 1359, 1428, {0, 0, 0}},      {950, 1429, 1498, {10, 10, 10}},   {950, 1499, 1680, {0, 0, 0}},
      {1079, 1681, 1919, {38, 38, 38}},
  };
  for (const probe& p : probes) {
    EXPECT_EQ(at(p.row, p.first_column), p.rgb) << "row " << p.row << ", column " << p.first_column;
    EXPECT_EQ(at(p.row, p.last_column), p.rgb) << "row " << p.row << ", column " << p.last_column;
  }
  int previous = 0;
  for (int column = 450; column <= 1680; ++column) {
    const std::vector<int> level = at(765, column);
    EXPECT_EQ(level[0], level[1]);
    EXPECT_EQ(level[0], level[2]);
    // Column 450 gives 1. Column 1680 gives 1 + 1230 * 255 / 1231 = 1 + 254 = 255.
    EXPECT_EQ(level[0], std::min(255, 1 + (column - 450) * 255 / 1231)) << column;
    EXPECT_GE(level[0], previous) << "the ramp rises, column " << column;
    previous = level[0];
  }
  EXPECT_EQ(at(765, 450)[0], 1);
  EXPECT_EQ(at(765, 1680)[0], 255);
}

TEST(tester_patterns, colour_bars_at_uhd_use_each_source_pixel_for_two_rows_and_two_columns) {
  const kd::pattern_layout layout{3840, 2160, 4, true};
  std::vector<uint8_t> frame(layout.bytes());
  ASSERT_TRUE(kd::write_color_bars(frame.data(), layout, keep_going));
  const uint8_t* bars = kv::color_bars_smpte_data();
  // Halved, these rows fall on both sides of a band edge, such as 1259 and 1260 on source rows 629
  // and 630, and on the first and last source rows.
  for (const int i : {0, 1, 1259, 1260, 1441, 1619, 2159}) {
    // An odd step visits even and odd columns alike, so both copies of a source column are
    // sampled.
    for (int j = 0; j < 3840; j += 7) {
      const uint8_t* s = bars + (static_cast<size_t>(i / 2) * 1920 + j / 2) * 3;
      const rgb_value p = pixel(frame, layout, i, j);
      ASSERT_EQ(p.r, ten(s[0])) << i << ", " << j;
      ASSERT_EQ(p.g, ten(s[1])) << i << ", " << j;
      ASSERT_EQ(p.b, ten(s[2])) << i << ", " << j;
    }
  }
}

TEST(tester_patterns, a_writer_gives_up_when_told_to_stop) {
  const std::atomic<bool> stopped{false};
  const kd::pattern_layout layout{16, 16, 4, true};
  std::vector<uint8_t> frame(layout.bytes(), 0);
  EXPECT_FALSE(kd::write_gradient(frame.data(), layout, 0, 64, stopped));
  EXPECT_FALSE(kd::write_sine(frame.data(), layout, 0, 64, stopped));
  EXPECT_FALSE(kd::write_color_bars(frame.data(), layout, stopped));
}

}  // namespace
