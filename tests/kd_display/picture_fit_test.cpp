// Where the picture lands in the window: as large as fits, aspect kept, centred.
#include <gtest/gtest.h>

#include "KavoDisplayCommon/display/picture_fit.h"

namespace {

// The smaller of the two side ratios scales both sides. For 1080p in 1000 x 1000 that is 1000 /
// 1920, so the height is 562.5 and the top bar (1000 - 562.5) / 2 = 218.75.
TEST(picture_fit, the_picture_fills_one_side_and_is_centred_on_the_other) {
  struct row {
    const char* name;
    float width, height, window_width, window_height;
    kd::picture_rect expected;
  };
  // Places and sizes stay fractional; rounding to whole pixels would break the second and third
  // rows.
  const row rows[] = {
      {"1080p in 1600 x 900: the whole window", 1920, 1080, 1600, 900, {0, 0, 1600, 900}},
      {"1080p in 1000 x 1000: bars above and below", 1920, 1080, 1000, 1000, {0, 218.75f, 1000, 562.5f}},
      {"1080p in 2000 x 1000: bars left and right", 1920, 1080, 2000, 1000, {111.111115f, 0, 1777.7778f, 1000}},
      {"a square in a wide window", 64, 64, 300, 100, {100, 0, 100, 100}},
      {"larger window than picture: scaled up", 4, 2, 400, 400, {0, 100, 400, 200}},
  };
  for (const row& r : rows) {
    const kd::picture_rect got = kd::fit_picture(r.width, r.height, r.window_width, r.window_height);
    // Compared within a few float steps, since a value such as 1777.7778 has no exact float.
    EXPECT_FLOAT_EQ(got.x, r.expected.x) << r.name;
    EXPECT_FLOAT_EQ(got.y, r.expected.y) << r.name;
    EXPECT_FLOAT_EQ(got.width, r.expected.width) << r.name;
    EXPECT_FLOAT_EQ(got.height, r.expected.height) << r.name;
  }
}

}  // namespace
