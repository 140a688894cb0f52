// What kavo-ofx-host renders: values that are codes of the chosen depth, the card's patches the right
// way up in OpenFX's bottom-first rows, the bars as 10-bit video-range codes, and the output check
// that finds a changed pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "tools/frame_link/test_card.h"
#include "tools/ofx_host/source_pattern.h"

namespace {
using namespace kavo;
using ofx_host::host_image;
using ofx_host::source_kind;
using ofx_host::source_pattern;

// Pixel (x, y) of the picture, rows top first, of a float RGBA image whose rows are stored bottom first.
const float* picture_pixel(const host_image& image, int x, int y) {
  // Picture row 0 is the last stored row. With y1 = -3 and height 36 it is row 32, and picture row
  // 35 is row -3.
  const auto& layout = image.layout();
  return reinterpret_cast<const float*>(image.row(layout.y1 + layout.height - 1 - y)) + static_cast<size_t>(x) * 4;
}

// The fields not set here keep the layout's defaults, and picture_pixel relies on those giving
// four floats per pixel.
host_image float_image(int width, int height) {
  ofx_host::image_layout layout;
  layout.width = width;
  layout.height = height;
  layout.y1 = -3;  // an origin of the host's choosing
  return host_image(layout);
}

class source_depth : public ::testing::TestWithParam<int> {};

TEST_P(source_depth, every_code_survives_the_float_and_a_value_between_codes_becomes_one) {
  const int depth = GetParam();
  // The highest code of the depth: 1 for one bit, 1023 for ten.
  const double top = std::ldexp(1.0, depth) - 1.0;
  for (int code = 0; code <= static_cast<int>(top); ++code) {
    const float value = ofx_host::depth_value(code / top, depth);
    ASSERT_EQ(std::lround(value * top), code) << "depth " << depth;
    // Rounding twice must change nothing, so a picture already at the depth passes through
    // exactly.
    ASSERT_EQ(ofx_host::depth_value(value, depth), value) << "a code stays itself, depth " << depth;
  }
  // In steps of one code, 0.4 goes down to code 0 and 0.6 up to code 1.
  EXPECT_EQ(ofx_host::depth_value(0.4 / top, depth), 0.0f);
  EXPECT_EQ(ofx_host::depth_value(0.6 / top, depth), static_cast<float>(1.0 / top));
  // Values outside 0..1 are clamped to the end codes.
  EXPECT_EQ(ofx_host::depth_value(-0.5, depth), 0.0f);
  EXPECT_EQ(ofx_host::depth_value(1.5, depth), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(depths, source_depth, ::testing::Values(1, 8, 10, 12, 16));

struct card_depth {
  int depth;
  int width;
  int height;
};

class source_card : public ::testing::TestWithParam<card_depth> {};

TEST_P(source_card, each_patch_holds_its_code_at_the_depth_the_right_way_up) {
  const auto [depth, width, height] = GetParam();
  host_image image = float_image(width, height);
  source_pattern(source_kind::card, width, height, depth).draw(0, image);
  // Patch codes are ten-bit whatever the depth drawn, so the expected value is code / 1023 brought
  // to the row's depth.
  const auto check = [&](int x, int y, const uint16_t* code, const char* what) {
    const float* px = picture_pixel(image, x, y);
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(px[c], ofx_host::depth_value(code[c] / 1023.0, depth)) << what << " at " << x << "," << y << " channel " << c;
    EXPECT_EQ(px[3], 1.0f);
  };
  // The centre alone would miss a patch that is shifted by a pixel or has the wrong size; the two
  // opposite corners are the first and last pixels inside it.
  for (const auto& p : tools::test_card_patches(width, height)) {
    check(p.x + p.width / 2, p.y + p.height / 2, p.code, "patch centre");
    check(p.x, p.y, p.code, "patch corner");
    check(p.x + p.width - 1, p.y + p.height - 1, p.code, "patch corner");
  }
  check(0, 0, tools::test_card_background, "background");
  check(width - 1, height - 1, tools::test_card_background, "background");
}

INSTANTIATE_TEST_SUITE_P(depths, source_card,
                         ::testing::Values(card_depth{10, 1920, 1080}, card_depth{8, 640, 360},
                                           card_depth{12, 333, 201}),
                         [](const auto& depth_info) {
                           // GoogleTest accepts letters, digits and underscores in these names,
                           // and they must differ: the first is 10_bits_1920x1080.
                           return std::to_string(depth_info.param.depth) + "_bits_" + std::to_string(depth_info.param.width) +
                                  "x" + std::to_string(depth_info.param.height);
                         });

TEST(source_bars, are_ten_bit_video_range_codes_on_every_row_and_move) {
  constexpr int width = 640, height = 8;
  host_image frame_0 = float_image(width, height), frame_1 = float_image(width, height);
  source_pattern bars(source_kind::bars, width, height, 10);
  bars.draw(0, frame_0);
  // The set keeps each distinct code once, so a single stray value anywhere in the row breaks the
  // comparison below.
  std::set<long> codes;
  for (int x = 0; x < width; ++x)
    for (int c = 0; c < 3; ++c) {
      codes.insert(std::lround(picture_pixel(frame_0, x, 0)[c] * 1023.0));
      EXPECT_EQ(picture_pixel(frame_0, x, height - 1)[c], picture_pixel(frame_0, x, 0)[c]) << x;
    }
  EXPECT_EQ(codes, (std::set<long>{64, 940, 1020})) << "black, white and the moving marker";
  bars.draw(1, frame_1);
  // The check measures against the frame drawn last, so the same pattern object now rejects frame
  // 0 and accepts frame 1.
  EXPECT_TRUE(bars.first_difference(frame_0).has_value()) << "frame 1 is not frame 0";
  EXPECT_FALSE(bars.first_difference(frame_1).has_value());
}

TEST(source_output_check, finds_the_picture_row_of_a_changed_value) {
  constexpr int width = 64, height = 36;
  source_pattern card(source_kind::card, width, height, 10);
  host_image output = float_image(width, height);
  card.draw(0, output);
  EXPECT_FALSE(card.first_difference(output).has_value());
  // The last value of the picture's bottom row: the first row OpenFX stores.
  auto* bottom = reinterpret_cast<float*>(output.row(output.layout().y1));
  // Index 255 is the alpha of the last pixel. One float step towards zero is the smallest possible
  // change, so the comparison has to be exact and has to include alpha.
  bottom[width * 4 - 1] = std::nextafter(bottom[width * 4 - 1], 0.0f);
  EXPECT_EQ(card.first_difference(output), height - 1);
  // A wrong size is reported as a difference in row 0, not as a match.
  EXPECT_EQ(card.first_difference(float_image(width, height - 1)), 0) << "an output of another size";
}

}  // namespace
