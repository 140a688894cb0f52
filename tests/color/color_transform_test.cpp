/*
 * Checks the conversions between RGB and the hue-based and CIE spaces, and the mapping between a
 * colour and its position on wheels and charts. HSV and HSL are compared with Python's colorsys
 * through a peer script; the rest is held to round trips, fixed reference values and simple
 * geometry. Where a hue may land on either side of the wrap, it is compared round a circle of
 * length 1, because 0 and 1 are the same hue. One test feeds in positions and rotations that are
 * not finite and reads the captured log to see that no debug assertion fired.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "color/spaces/color_transform_utils.h"
#include "color/spaces/hsl_transform.h"
#include "color/spaces/hsp_transform.h"
#include "color/spaces/hsv_transform.h"
#include "color/spaces/lab_transform.h"
#include "color/spaces/lch_transform.h"
#include "color/spaces/xyz_transform.h"
#include "tests/color/python_peer.h"
#include "tests/support/log_capture.h"

namespace kavo::color {
namespace {

// Both hues must lie between 0 and 1. For 0.98 and 0.01 the direct gap is 0.97 and the result 1 -
// 0.97 = 0.03.
float hue_distance(float a, float b) {
  const float d = std::fabs(a - b);
  return std::fmin(d, 1.0f - d);
}

// The factory covers the values 0 to 8 and falls back to HSP beyond them, so XYZ, Lab and LCh are
// built directly.
std::vector<std::unique_ptr<color_transform>> all_kinds() {
  std::vector<std::unique_ptr<color_transform>> list;
  for (int kind = 0; kind <= 8; ++kind)
    list.push_back(color_transform_utils::create(static_cast<color_space>(kind), 0.0f, 0.0f, 0.05f, false, 0.0f));
  list.push_back(std::make_unique<xyz_transform>());
  list.push_back(std::make_unique<lab_transform>());
  list.push_back(std::make_unique<lch_transform>());
  return list;
}

TEST(color_transform, hsv_and_hsl_agree_with_colorsys_on_10000_colours) {
  const auto rows = test::run_python_peer("colorsys_hsv_hsl.py", "10000 20240611", {});
  // Fatal, because the loop reads 18 numbers for each colour through a bare pointer.
  ASSERT_EQ(rows.size(), 10000u * 18u) << "the colorsys peer failed";
  hsv_transform hsv;
  hsl_transform hsl;
  for (size_t i = 0; i < 10000; ++i) {
    // A row holds RGB (0 to 2), its HSV (3 to 5) and HSL (6 to 8), then a separate triple of hue,
    // saturation and third component (9 to 11) with the RGB it gives as HSV (12 to 14) and as HSL
    // (15 to 17).
    const double* row = &rows[i * 18];
    const glm::vec3 rgb(row[0], row[1], row[2]);
    const glm::vec3 ours_hsv = hsv.from_rgb(rgb);
    const glm::vec3 ours_hsl = hsl.from_rgb(rgb);
    ASSERT_LT(hue_distance(ours_hsv.x, float(row[3])), 1e-5f) << "HSV hue of colour " << i;
    ASSERT_NEAR(ours_hsv.y, row[4], 1e-5) << "HSV saturation of colour " << i;
    // Value is just the largest channel, so float rounding is the only difference and 1e-7 is
    // enough; hue and saturation involve a division and get 1e-5.
    ASSERT_NEAR(ours_hsv.z, row[5], 1e-7) << "HSV value of colour " << i;
    ASSERT_LT(hue_distance(ours_hsl.x, float(row[6])), 1e-5f) << "HSL hue of colour " << i;
    ASSERT_NEAR(ours_hsl.y, row[7], 1e-5) << "HSL saturation of colour " << i;
    ASSERT_NEAR(ours_hsl.z, row[8], 1e-7) << "HSL lightness of colour " << i;

    const glm::vec3 h_s_third(row[9], row[10], row[11]);
    const glm::vec3 back_hsv = hsv.to_rgb(h_s_third);
    const glm::vec3 back_hsl = hsl.to_rgb(h_s_third);
    for (int c = 0; c < 3; ++c) {
      ASSERT_NEAR(back_hsv[c], row[12 + c], 1e-5) << "HSV to RGB of triple " << i;
      ASSERT_NEAR(back_hsl[c], row[15 + c], 1e-5) << "HSL to RGB of triple " << i;
    }
  }
}

TEST(color_transform, every_kind_round_trips_rgb) {
  std::mt19937 random(3);
  // The fixed seed repeats the colours from run to run, and the generator runs on from kind to
  // kind, so each transform gets different ones.
  std::uniform_real_distribution<float> unit(0.02f, 0.98f);
  for (const auto& t : all_kinds()) {
    for (int i = 0; i < 2000; ++i) {
      const glm::vec3 rgb{unit(random), unit(random), unit(random)};
      const glm::vec3 back = t->to_rgb(t->from_rgb(rgb));
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(back[c], rgb[c], 2e-4f) << "kind " << int(t->get_colorspace()) << " colour " << rgb[0] << " "
                                            << rgb[1] << " " << rgb[2];
    }
  }
}

TEST(color_transform, factory_makes_the_nine_hue_kinds_and_hsp_otherwise) {
  for (int kind = 0; kind <= 8; ++kind) {
    // The four numbers differ, so two arguments swapped inside the factory would show.
    const auto t = color_transform_utils::create(static_cast<color_space>(kind), 0.1f, 0.2f, 0.3f, true, 0.4f);
    EXPECT_EQ(int(t->get_colorspace()), kind);
    EXPECT_EQ(t->center_hue, 0.1f);
    EXPECT_EQ(t->line_hue, 0.2f);
    EXPECT_EQ(t->tolerance, 0.3f);
    EXPECT_TRUE(t->falloff);
    EXPECT_EQ(t->rotation, 0.4f);
  }
  for (const int kind : {9, 10, 11, 200})
    EXPECT_EQ(color_transform_utils::create(static_cast<color_space>(kind), 0, 0, 0, false, 0)->get_colorspace(),
              color_space::hsp)
        << kind;
}

TEST(color_transform, hue_wheel_positions) {
  hsv_transform hsv;
  hsl_transform hsl;
  hsp_transform hsp;
  for (const color_transform* t : std::initializer_list<const color_transform*>{&hsv, &hsl, &hsp}) {
    const glm::vec3 red = t->from_rgb({1, 0, 0});
    EXPECT_LT(hue_distance(red.x, 0.0f), 1e-6f);  // HSP's sextant formula gives 1, the same hue
    const glm::vec2 red_xy = t->to_xy(red);
    // Hue 0 points left from the centre: 0.5 - 0.425 = 0.075 at full saturation.
    EXPECT_NEAR(red_xy.x, 0.075f, 1e-6f);
    EXPECT_NEAR(red_xy.y, 0.5f, 1e-6f);
    const glm::vec2 green_xy = t->to_xy(t->from_rgb({0, 1, 0}));
    // The remainder brings the difference of the two angles into -pi to pi, and the absolute value
    // accepts either direction of turning, so only the third of a turn from red to green is
    // checked.
    const float angle = std::atan2(green_xy.y - 0.5f, green_xy.x - 0.5f) - std::atan2(red_xy.y - 0.5f, red_xy.x - 0.5f);
    EXPECT_NEAR(std::fabs(std::remainder(angle, 6.2831853f)), 2.0943951f, 1e-5f);  // 120 degrees
    const glm::vec2 grey_xy = t->to_xy(t->from_rgb({0.4f, 0.4f, 0.4f}));
    EXPECT_NEAR(grey_xy.x, 0.5f, 1e-6f);
    EXPECT_NEAR(grey_xy.y, 0.5f, 1e-6f);
    EXPECT_NEAR(t->from_xy({0.99f, 0.02f}).y, 1.0f, 1e-6f) << "outside the circle is full saturation";
  }
  std::mt19937 random(5);
  std::uniform_real_distribution<float> unit(0.05f, 0.95f);
  for (const color_transform* t : std::initializer_list<const color_transform*>{&hsv, &hsl}) {
    for (int i = 0; i < 500; ++i) {
      const glm::vec3 c = t->from_rgb({unit(random), unit(random), unit(random)});
      const glm::vec3 back = t->from_xy(t->to_xy(c));
      EXPECT_LT(hue_distance(back.x, c.x), 1e-4f);
      EXPECT_NEAR(back.y, std::min(c.y, 1.0f), 1e-4f);
    }
  }
  // A wheel position carries only hue and saturation, so from_xy fills in the third component
  // itself, with a fixed 0.85 for HSV and 0.5 for HSL.
  EXPECT_EQ(hsv.from_xy({0.5f, 0.5f}).z, 0.85f);
  EXPECT_EQ(hsl.from_xy({0.5f, 0.5f}).z, 0.5f);
}

TEST(color_transform, chart_positions_from_outside_never_abort_or_report) {
  // Positions come from a user's pointer and a caller's remapper, rotations from a caller: a NaN slips
  // through std::clamp, and the wheel's range checks must neither end the process nor fire.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float tiny = std::numeric_limits<float>::denorm_min();
  const struct {
    glm::vec2 position;
    float rotation;
  } cases[] = {
      {{nan, nan}, 0.0f},      {{nan, 0.3f}, 0.0f},    {{0.3f, nan}, 0.25f},  {{inf, -inf}, 0.0f},
      {{-inf, inf}, -3.7f},    {{1e30f, -1e30f}, 0.0f}, {{0.5f, 0.5f}, 0.0f},  {{0.5f + tiny, 0.5f}, 0.0f},
      {{-0.0f, -0.0f}, 0.0f},  {{0.0f, 1.0f}, 1e30f},   {{1.0f, 0.0f}, -1e30f}, {{0.2f, 0.7f}, nan},
      {{0.2f, 0.7f}, inf},
  };
  test::log_capture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.position.x << ", " << c.position.y << " rotation " << c.rotation);
    for (int kind = 0; kind <= 8; ++kind) {
      const auto t =
          color_transform_utils::create(static_cast<color_space>(kind), 0.1f, 0.2f, 0.05f, false, c.rotation);
      const bool hsp = kind >= 3 && kind <= 5;
      const glm::vec3 wheel = t->from_xy(c.position);
      const glm::vec3 charts[] = {t->from_xy_cl1(c.position), t->from_xy_cl2(c.position), t->from_xy_hl(c.position),
                                  t->from_xy_hl1(c.position, c.position, 0.5f, 0.3f)};
      if (!hsp) {  // HSP's wheel does not clamp the position
        // Comparisons with NaN are false, so these two also reject a saturation that is not a
        // number.
        EXPECT_GE(wheel.y, 0.0f) << kind;
        EXPECT_LE(wheel.y, 1.0f) << kind;
      }
      // A rotation that is no number turns every hue that depends on it into none; nothing else may.
      if (!std::isfinite(c.rotation)) continue;
      if (!hsp) {
        EXPECT_FALSE(std::isnan(wheel.x)) << kind;
      }
      for (const glm::vec3& v : charts) {
        for (int ch = 0; ch < 3; ++ch) EXPECT_FALSE(std::isnan(v[ch])) << kind;
      }
    }
  }
  EXPECT_EQ(log.count("[debug assert]"), 0u) << log.text();
}

TEST(color_transform, saturation_curves_keep_their_ends) {
  EXPECT_NEAR(hsl_log_transform::t1(0.0f), 0.0f, 1e-7f);
  EXPECT_NEAR(hsl_log_transform::t1(1.0f), 1.0f, 1e-6f);
  // t2 undoes t1, and tt2 undoes tt1 below, within float rounding.
  EXPECT_NEAR(hsl_log_transform::t2(hsl_log_transform::t1(0.3f)), 0.3f, 1e-6f);
  EXPECT_GT(hsl_log_transform::t1(0.1f), 0.1f) << "low saturations are lifted";
  EXPECT_EQ(hsl_log2_transform::tt1(0.0f), 0.0f);
  EXPECT_NEAR(hsl_log2_transform::tt1(1.0f), 1.0f, 1e-5f);
  EXPECT_NEAR(hsv_log2_transform::tt2(hsv_log2_transform::tt1(0.4f)), 0.4f, 1e-5f);
  EXPECT_GT(hsp_log2_transform::tt1(0.1f), 0.1f);
}

TEST(color_transform, chart_lines) {
  hsv_transform hsv;
  hsv.center_hue = 0.0f;
  hsv.tolerance = 0.05f;
  // Far from the line hue and its opposite: parked at the chart's bottom centre.
  const glm::vec2 off = hsv.to_xy_cl1(hsv.from_rgb({0, 1, 0}));
  EXPECT_EQ(off, glm::vec2(0.5f, 1.0f));
  // Red lies on the left half, cyan (the opposite hue) on the right, grey in the middle.
  const glm::vec3 red{0.0f, 0.8f, 0.6f};
  // Saturation spreads from the middle and value is measured down from the top: x = 0.5 - 0.8 / 2
  // = 0.1 and y = 1 - 0.6 = 0.4. For the opposite hue x is 0.5 + 0.8 / 2 = 0.9.
  const glm::vec2 red_xy = hsv.to_xy_cl1(red);
  EXPECT_NEAR(red_xy.x, 0.1f, 1e-6f);
  EXPECT_NEAR(red_xy.y, 0.4f, 1e-6f);
  EXPECT_NEAR(hsv.to_xy_cl1({0.5f, 0.8f, 0.6f}).x, 0.9f, 1e-6f);
  EXPECT_NEAR(hsv.to_xy_cl1({0.3f, 0.0f, 0.6f}).x, 0.5f, 1e-6f);
  const glm::vec3 back = hsv.from_xy_cl1(red_xy);
  EXPECT_NEAR(back.x, 0.0f, 1e-6f);
  EXPECT_NEAR(back.y, 0.8f, 1e-6f);
  EXPECT_NEAR(back.z, 0.6f, 1e-6f);
  // Only the side of the chart tells the two hues apart: x above 0.5 gives the opposite hue, 0 +
  // 0.5.
  EXPECT_NEAR(hsv.from_xy_cl1({0.9f, 0.4f}).x, 0.5f, 1e-6f);
  // The second line runs a quarter turn on: 0.25 to the left, 0.75 to the right.
  EXPECT_NEAR(hsv.from_xy_cl2({0.1f, 0.4f}).x, 0.25f, 1e-6f);
  EXPECT_NEAR(hsv.from_xy_cl2({0.9f, 0.4f}).x, 0.75f, 1e-6f);
  EXPECT_NEAR(hsv.to_xy_cl2({0.75f, 0.8f, 0.6f}).x, 0.9f, 1e-6f);
  EXPECT_NEAR(hsv.to_xy_cl2({0.25f, 0.8f, 0.6f}).x, 0.1f, 1e-6f);
}

TEST(color_transform, cie_spaces) {
  lab_transform lab;
  lch_transform lch;
  xyz_transform xyz;
  const glm::vec3 white_lab = lab.from_rgb({1, 1, 1});
  EXPECT_NEAR(white_lab.x, 100.0f, 0.01f);
  // The Lab white (95.047, 100, 108.883) and the matrix's white from the chromaticities differ in the
  // fourth digit.
  EXPECT_NEAR(white_lab.y, 0.0f, 0.02f);
  EXPECT_NEAR(white_lab.z, 0.0f, 0.02f);
  // Published CIE Lab of sRGB red (D65).
  const glm::vec3 red_lab = lab.from_rgb({1, 0, 0});
  EXPECT_NEAR(red_lab.x, 53.24f, 0.01f);
  EXPECT_NEAR(red_lab.y, 80.09f, 0.01f);
  EXPECT_NEAR(red_lab.z, 67.20f, 0.01f);
  const glm::vec3 white_xyz = xyz.from_rgb({1, 1, 1});
  EXPECT_NEAR(white_xyz.x, 95.05f, 0.01f);
  EXPECT_NEAR(white_xyz.y, 100.0f, 0.01f);
  EXPECT_NEAR(white_xyz.z, 108.9f, 0.01f);
  const glm::vec3 white_lch = lch.from_rgb({1, 1, 1});
  EXPECT_EQ(white_lch.x, 1.0f);
  EXPECT_NEAR(white_lch.y, 0.0f, 2e-4f);
  // Lab's chart is a rectangle over a and b at lightness 75.
  const glm::vec3 from_chart = lab.from_xy({0.5f, 0.5f});
  // A chart position has no lightness, so it is fixed at 75. The centre gives the midpoints of the
  // a and b ranges, which are not symmetric about 0.
  EXPECT_EQ(from_chart.x, 75.0f);
  EXPECT_NEAR(from_chart.y, -2.5f, 1e-5f);
  EXPECT_NEAR(from_chart.z, 9.25f, 1e-5f);
  // Colours beyond the chart are held at its edge: a of -1000 gives x 0 and b of 1000 gives y 1.
  EXPECT_EQ(lab.to_xy({50.0f, -1000.0f, 1000.0f}), glm::vec2(0.0f, 1.0f));
  EXPECT_EQ(lch.from_xy({0.5f, 0.5f}).x, 0.6f);
  const glm::vec3 lch_colour{0.6f, 0.5f, 0.3f};
  const glm::vec3 lch_back = lch.from_xy(lch.to_xy(lch_colour));
  EXPECT_NEAR(lch_back.y, 0.5f, 1e-5f);
  EXPECT_NEAR(lch_back.z, 0.3f, 1e-5f);
}

TEST(color_transform, unsupported_charts_are_zero) {
  lab_transform lab;
  xyz_transform xyz;
  hsv_transform hsv;
  hsl_transform hsl;
  const glm::vec3 c{0.3f, 0.5f, 0.5f};
  // A space that lacks a chart answers zero in both directions instead of failing.
  EXPECT_EQ(lab.to_xy_cl1(c), glm::vec2(0.0f));
  EXPECT_EQ(lab.from_xy_hl2({0.2f, 0.3f}, {0.4f, 0.5f}, 0.5f, 0.1f), glm::vec3(0.0f));
  EXPECT_EQ(xyz.to_xy(c), glm::vec2(0.0f));
  EXPECT_EQ(xyz.from_xy({0.2f, 0.3f}), glm::vec3(0.0f));
  EXPECT_EQ(hsv.to_xy_hl(c), glm::vec2(0.0f));
  EXPECT_EQ(hsl.from_xy_hl({0.2f, 0.3f}), glm::vec3(0.0f));
  hsp_transform hsp;
  const glm::vec3 centre = hsp.from_xy_hl({0.5f, 0.5f});
  EXPECT_EQ(centre.y, 0.0f);
  EXPECT_EQ(centre.z, 0.0f);
  // 0.2125 is half the radius 0.425. Distance from the centre sets the brightness here, so halfway
  // gives 0.5 and the centre is black.
  const glm::vec3 halfway = hsp.from_xy_hl({0.5f + 0.2125f, 0.5f});
  EXPECT_NEAR(halfway.y, 1.0f, 1e-5f) << "saturation peaks halfway out";
  EXPECT_NEAR(halfway.z, 0.5f, 1e-5f);
}

}  // namespace
}  // namespace kavo::color
