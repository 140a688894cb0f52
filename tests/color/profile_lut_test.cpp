/*
 * Bakes an sRGB-to-display-profile transform into a 64-point lut and compares every entry with
 * transicc's result for the same colour, then checks which transforms and sizes make_profile_lut
 * refuses. The comparison relies on three floats per grid point with red varying fastest.
 */
#include "color/icc/profile_lut.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/color/transicc_oracle.h"
#include "tests/support/sanitizers.h"

namespace kavo::color {
namespace {

TEST(profile_lut, display_profile_baked_into_64_points_matches_transicc_per_point) {
  KAVO_SKIP_UNDER_THREAD_SANITIZER();
  const std::string path = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
  const auto transform = icc_transform::create(icc_profile::load_from_type(icc_profile_type::sRGB),
                                               icc_profile::load_from_file(path), icc_image_format::rgb_f32);
  lut baked;
  ASSERT_TRUE(make_profile_lut(transform, 64, baked));
  ASSERT_EQ(baked.get_lut_size(), 64u);

  std::vector<test::rgb> points;
  points.reserve(64 * 64 * 64);
  // Point i must line up with values[i * 3]: r=1, g=0, b=0 is point 1, and r=0, g=1, b=0 is point
  // 64. Dividing by 63 puts the last index on exactly 1.0.
  for (int b = 0; b < 64; ++b)
    for (int g = 0; g < 64; ++g)
      for (int r = 0; r < 64; ++r) points.push_back({r / 63.0f, g / 63.0f, b / 63.0f});
  const auto expected = test::transicc_from_srgb(path, points);
  ASSERT_EQ(expected.size(), points.size()) << "transicc failed";
  const auto& values = baked.get_lut_data();
  double worst = 0;
  for (size_t i = 0; i < points.size(); ++i)
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(double(values[i * 3 + c]) - expected[i][c]));
  EXPECT_LT(worst, 1e-4);
}

TEST(profile_lut, an_unusable_transform_leaves_the_lut_empty) {
  lut baked;
  baked.create_identity(4);
  EXPECT_FALSE(make_profile_lut(icc_transform(), 64, baked));
  EXPECT_EQ(baked.get_lut_size(), 0u);
  const auto srgb = icc_profile::load_from_type(icc_profile_type::sRGB);
  EXPECT_FALSE(make_profile_lut(icc_transform::create(srgb, srgb, icc_image_format::rgb_f32), 300, baked));
  // Size 8 is accepted in the next line, so this failure comes from the four-channel format and
  // not from the size.
  EXPECT_FALSE(make_profile_lut(icc_transform::create(srgb, srgb, icc_image_format::rgba_f32), 8, baked));
  EXPECT_TRUE(make_profile_lut(icc_transform::create(srgb, srgb, static_cast<icc_image_format>(9)), 8, baked));
}

}  // namespace
}  // namespace kavo::color
