/*
 * Checks the RGB/YCbCr conversions and the RGB-to-XYZ matrices with round trips, known code values
 * and published figures. The conversion tests take their offset and scale from the ranges table,
 * some of them by index: 0 is full range and 1 is video range, so its order matters. ycbcr_to_rgb
 * clamps its result while ycbcr_to_rgb_nc does not, and each test picks the one that exposes the
 * error it looks for. Matrices are glm's, indexed by column first and row second.
 */
#include <gtest/gtest.h>

#include <random>

#include <glm/mat3x3.hpp>

#include "color/color_utils.h"
#include "color/ycbcr/rgb_to_xyz.h"
#include "color/ycbcr/ycbcr_convert.h"
#include "network/wire/image_header.h"

namespace kavo::color {
namespace {

using kavo::network::color_space;
using kavo::network::image_header;

// Taking the array by reference to its exact size makes anything but three floats a compile error.
glm::vec3 vec(const float (&v)[3]) { return {v[0], v[1], v[2]}; }

struct range_case {
  const char* name;
  glm::vec3 offset;
  glm::vec3 scale;
};

const range_case ranges[] = {
    {"full", vec(image_header::ycbcr_offset_full), vec(image_header::ycbcr_scale_full)},
    {"video", vec(image_header::ycbcr_offset_video), vec(image_header::ycbcr_scale_video)},
};

TEST(ycbcr, round_trips_for_every_colour_space_and_range) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (const auto cs : {color_space::ccir601, color_space::rec709, color_space::rec2020}) {
    for (const auto& range : ranges) {
      for (int i = 0; i < 500; ++i) {
        const glm::vec3 rgb{unit(random), unit(random), unit(random)};
        const glm::vec3 ycbcr = convert::rgb_to_ycbcr(rgb, cs, range.offset, range.scale);
        // The unclamped inverse is needed here: a channel that went in as 1.0 and came back as
        // 1.00001 would be clamped to 1.0 and hide the overshoot.
        const glm::vec3 back = convert::ycbcr_to_rgb_nc(ycbcr, cs, range.offset, range.scale);
        // ASSERT ends the test at the first bad channel; EXPECT could print up to 3 * 2 * 500 * 3
        // = 9000 failures.
        for (int c = 0; c < 3; ++c)
          ASSERT_NEAR(back[c], rgb[c], 2e-6f) << range.name << " space " << int(cs) << " channel " << c;
      }
    }
  }
}

TEST(ycbcr, known_values) {
  const auto& full = ranges[0];
  const auto& video = ranges[1];
  // Grey has no colour difference in any space.
  const glm::vec3 grey = convert::ycbcr_to_rgb({0.5f, 0.5f, 0.5f}, color_space::rec709, full.offset, full.scale);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(grey[c], 0.5f, 1e-6f);
  // Video-range white and black land on codes 940 and 64; the colour-difference centre on 512.
  const glm::vec3 white = convert::rgb_to_ycbcr({1, 1, 1}, color_space::rec2020, video.offset, video.scale);
  EXPECT_NEAR(white.x * 1023.0f, 940.0f, 1e-3f);
  EXPECT_NEAR(white.y * 1023.0f, 512.0f, 1e-3f);
  EXPECT_NEAR(white.z * 1023.0f, 512.0f, 1e-3f);
  const glm::vec3 black = convert::rgb_to_ycbcr({0, 0, 0}, color_space::ccir601, video.offset, video.scale);
  EXPECT_NEAR(black.x * 1023.0f, 64.0f, 1e-3f);
  // Full-range pure blue reaches the top of Cb (1.0 after the 0.5 offset).
  const glm::vec3 blue = convert::rgb_to_ycbcr({0, 0, 1}, color_space::rec709, full.offset, full.scale);
  // Red and green are zero, so luma is blue's own weight Kb. Cb is (B - Y) / (2 * (1 - Kb)), which
  // gives (1 - Kb) / (2 * (1 - Kb)) = 0.5 before the offset.
  EXPECT_NEAR(blue.x, color_utils::rec709_coeff.z, 1e-6f);
  EXPECT_NEAR(blue.y, 1.0f, 1e-6f);
}

TEST(ycbcr, clamped_conversion_stops_at_black_and_white) {
  const auto& video = ranges[1];
  // Code 40 is 24 codes below video black, and 512 makes both colour differences zero. All three
  // channels therefore equal the scaled luma, (40 - 64) / 876 = about -0.027, which the clamped
  // call must turn into exactly 0.
  const glm::vec3 below_black{40.0f / 1023.0f, 512.0f / 1023.0f, 512.0f / 1023.0f};
  const glm::vec3 clamped = convert::ycbcr_to_rgb(below_black, color_space::rec709, video.offset, video.scale);
  const glm::vec3 raw = convert::ycbcr_to_rgb_nc(below_black, color_space::rec709, video.offset, video.scale);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(clamped[c], 0.0f);
    EXPECT_LT(raw[c], 0.0f);
  }
  // The same neutral colour above white: (1000 - 64) / 876 is about 1.068 on each channel before
  // clamping.
  const glm::vec3 above_white{1000.0f / 1023.0f, 512.0f / 1023.0f, 512.0f / 1023.0f};
  const glm::vec3 top = convert::ycbcr_to_rgb(above_white, color_space::rec709, video.offset, video.scale);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(top[c], 1.0f);
}

TEST(ycbcr, unknown_and_out_of_range_spaces_use_rec709) {
  const glm::mat3 m709 = convert::rgb_to_ycbcr_mat(color_space::rec709);
  EXPECT_EQ(convert::rgb_to_ycbcr_mat(color_space::unknown), m709);
  EXPECT_EQ(convert::rgb_to_ycbcr_mat(static_cast<color_space>(17)), m709);
  EXPECT_EQ(convert::ycbcr_to_rgb_mat(color_space::unknown), convert::ycbcr_to_rgb_mat(color_space::rec709));
  // Without these two checks, a lookup that returned the Rec. 709 matrix for every space would
  // pass the test.
  EXPECT_NE(convert::rgb_to_ycbcr_mat(color_space::rec2020), m709);
  EXPECT_NE(convert::rgb_to_ycbcr_mat(color_space::ccir601), m709);
}

TEST(ycbcr, matrices_are_inverse_of_each_other) {
  for (const auto cs : {color_space::ccir601, color_space::rec709, color_space::rec2020}) {
    // The right-hand matrix applies first, so the product takes RGB to YCbCr and back. Offset and
    // scale are left out, which pins an error on the matrices themselves.
    const glm::mat3 product = convert::ycbcr_to_rgb_mat(cs) * convert::rgb_to_ycbcr_mat(cs);
    for (int col = 0; col < 3; ++col)
      for (int row = 0; row < 3; ++row) EXPECT_NEAR(product[col][row], col == row ? 1.0f : 0.0f, 2e-6f);
  }
}

TEST(ycbcr, degenerate_coefficients_give_zero_quotients) {
  // Kb = 1 and Kg = 0 would divide by zero; the quotients become 0 instead of infinities.
  const auto m = convert::derive_ycbcr_matrices({0.0f, 0.0f, 1.0f});
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row) {
      // One infinity or NaN is enough to spoil a colour multiplied by the matrix, so all nine
      // elements of both matrices are checked.
      EXPECT_TRUE(std::isfinite(m.rgb_to_ycbcr[col][row]));
      EXPECT_TRUE(std::isfinite(m.ycbcr_to_rgb[col][row]));
    }
}

// The RGB-to-XYZ matrices of BT.709 and BT.2020 as published to four decimals, rows of X, Y and Z.
TEST(rgb_to_xyz, matches_the_published_matrices) {
  struct published {
    const char* name;
    rgb_chromaticities chroma;
    // Stored row by row as printed, so the comparison below swaps the indices: rows[0][2] is
    // matched with m[2][0].
    float rows[3][3];
  };
  const published cases[] = {
      {"BT.709",
       rec709_chromaticities,
       {{0.4124f, 0.3576f, 0.1805f}, {0.2126f, 0.7152f, 0.0722f}, {0.0193f, 0.1192f, 0.9505f}}},
      {"BT.2020",
       {0.708f, 0.292f, 0.170f, 0.797f, 0.131f, 0.046f, 0.3127f, 0.3290f},
       {{0.6370f, 0.1446f, 0.1689f}, {0.2627f, 0.6780f, 0.0593f}, {0.0000f, 0.0281f, 1.0610f}}},
  };
  for (const auto& c : cases) {
    const glm::mat3 m = rgb_to_xyz_from_chromaticities(c.chroma);
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) EXPECT_NEAR(m[col][row], c.rows[row][col], 1e-4f) << c.name << " " << row << col;
  }
  const glm::mat3& m709 = rec709_rgb_to_xyz_matrix();
  // Multiplying by (1, 1, 1) sums each row; for X that is 0.4124 + 0.3576 + 0.1805 = 0.9505. The Y
  // row must sum to 1 so that white has unit luminance.
  const glm::vec3 white = m709 * glm::vec3(1.0f);
  EXPECT_NEAR(white.x, 0.9505f, 1e-4f);
  EXPECT_NEAR(white.y, 1.0f, 1e-6f);
  EXPECT_NEAR(white.z, 1.0891f, 1e-4f);
  // The Y row holds the luminance weights. It has to match the constants in color_utils much more
  // closely than four decimals, or luma and XYZ would weigh the same colour differently.
  for (int col = 0; col < 3; ++col) EXPECT_NEAR(m709[col][1], color_utils::rec709_coeff[col], 2e-7f);
  const glm::mat3 m2020 = rgb_to_xyz_from_chromaticities(cases[1].chroma);
  for (int col = 0; col < 3; ++col) EXPECT_NEAR(m2020[col][1], color_utils::rec2020_coeff[col], 2e-7f);
}

}  // namespace
}  // namespace kavo::color
