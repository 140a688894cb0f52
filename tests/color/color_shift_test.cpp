/*
 * Checks how the colour spaces move a colour when a remapper moves its position on a wheel or
 * chart. A shift turns the RGB colour into a position, asks the remapper for a new one, and turns
 * the answer back into RGB. Three stub remappers serve the tests: one with a fixed target and a
 * chosen answer, one that keeps the position and one that leaves the output unwritten. With a
 * fixed target, the expected saturation and third component follow from the chart geometry. Many
 * results are converted back to the space under test, where the moved components can be read
 * directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "color/spaces/color_transform_utils.h"
#include "color/spaces/hsl_transform.h"
#include "color/spaces/hsp_transform.h"
#include "color/spaces/hsv_transform.h"
#include "color/spaces/lab_transform.h"
#include "color/spaces/lch_transform.h"
#include "color/spaces/xyz_transform.h"

namespace kavo::color {
namespace {

// Sends every position to `target` and answers `moved`.
class fixed_remapper : public point_remapper {
 public:
  // The target is written even when the answer is false, which separates spaces that honour the
  // answer from those that take the position anyway.
  fixed_remapper(glm::vec2 target, bool moved) : target_(target), moved_(moved) {}
  bool remap(const glm::vec2&, glm::vec2& to) const override {
    to = target_;
    return moved_;
  }

 private:
  glm::vec2 target_;
  bool moved_;
};

// Keeps every position where it is and says so.
class still_remapper : public point_remapper {
 public:
  bool remap(const glm::vec2& from, glm::vec2& to) const override {
    to = from;
    return false;
  }
};

// Breaks the contract: answers without writing `to`.
class silent_remapper : public point_remapper {
 public:
  bool remap(const glm::vec2&, glm::vec2&) const override { return false; }
};

// Line hue 0, no falloff and rotation 0 are fixed here, so a test varies only the centre hue and
// the tolerance.
std::unique_ptr<color_transform> make(color_space kind, float center_hue = 0.0f, float tolerance = 0.05f) {
  return color_transform_utils::create(kind, center_hue, 0.0f, tolerance, false, 0.0f);
}

void expect_rgb(const glm::vec3& got, const glm::vec3& expected, float tolerance, const char* what) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], expected[c], tolerance) << what << " channel " << c;
}

TEST(color_shift, which_colours_a_shift_affects) {
  struct row {
    color_space kind;
    glm::vec3 rgb;
    ShiftType type;
    bool affected;
  };
  // With centre hue 0 the first line covers hues 0 and 0.5 and the second 0.25 and 0.75, each with
  // a tolerance of 0.05. Cyan has hue 0.5, chartreuse 0.25 and purple 0.75. Grey has no saturation
  // and counts as affected on either line.
  const glm::vec3 cyan{0, 1, 1}, chartreuse{0.5f, 1, 0}, grey{0.4f, 0.4f, 0.4f}, purple{0.5f, 0, 1};
  const row rows[] = {
      {color_space::hsv, cyan, ShiftType::line1, true},  // on the line through the opposite hue
      {color_space::hsv, chartreuse, ShiftType::line1, false},
      {color_space::hsv, chartreuse, ShiftType::line2, true},  // the second line runs through 0.25 and 0.75
      {color_space::hsv, purple, ShiftType::line2, true},
      {color_space::hsv, cyan, ShiftType::line2, false},
      {color_space::hsl, cyan, ShiftType::line1, true},
      {color_space::hsl, chartreuse, ShiftType::line1, false},
      {color_space::hsp, chartreuse, ShiftType::line1, false},
      {color_space::hsp, chartreuse, ShiftType::line2, true},
      {color_space::hsv, grey, ShiftType::line1, true},
      {color_space::hsl_log, grey, ShiftType::line2, true},
      {color_space::hsp_log2, grey, ShiftType::line1, true},
      {color_space::hsv, chartreuse, ShiftType::wheel, true},
      {color_space::hsl, chartreuse, ShiftType::hue_line1, true},
      {color_space::hsp, chartreuse, ShiftType::hue_line2, true},
  };
  for (const auto& r : rows)
    EXPECT_EQ(make(r.kind)->has_color_shift(r.rgb, r.type), r.affected)
        << "kind " << int(r.kind) << " type " << int(r.type) << " rgb " << r.rgb[0] << " " << r.rgb[1] << " " << r.rgb[2];
  // True here does not promise a change: for line1 and line2 Lab and LCh return the colour as it
  // was, as cie_spaces_shift_on_their_wheel_only checks.
  EXPECT_TRUE(lab_transform().has_color_shift(chartreuse, ShiftType::line1));
  EXPECT_TRUE(lch_transform().has_color_shift(chartreuse, ShiftType::line2));
  EXPECT_TRUE(xyz_transform().has_color_shift(chartreuse, ShiftType::line1));
}

TEST(color_shift, a_remapper_that_does_not_move_leaves_the_wheel_colour_alone) {
  const glm::vec3 rgb{0.7f, 0.3f, 0.2f};
  const fixed_remapper refuses({0.9f, 0.1f}, false);
  for (const auto kind : {color_space::hsv, color_space::hsl, color_space::hsp, color_space::hsv_log2}) {
    glm::vec2 from{-1, -1}, to{-1, -1};
    // Exact equality: a refused move has to hand back the input itself, since a round trip through
    // the colour space could change the last bits.
    EXPECT_EQ(make(kind)->get_color_shift(rgb, refuses, ShiftType::wheel, from, to), rgb) << int(kind);
    EXPECT_NE(from, glm::vec2(-1, -1)) << "the wheel reports its starting position";
  }
  lch_transform lch;
  glm::vec2 from, to;
  EXPECT_EQ(lch.get_color_shift(rgb, refuses, ShiftType::wheel, from, to), rgb);
}

TEST(color_shift, wheel_moves_hue_and_saturation_and_keeps_the_third_component) {
  const auto hsv = make(color_space::hsv);
  const auto hsl = make(color_space::hsl);
  // Straight up from the centre to the rim: hue 0.25 (rotation 0), full saturation.
  const fixed_remapper to_rim({0.5f, 0.925f}, true);
  glm::vec2 from, to;
  const glm::vec3 grey{0.6f, 0.6f, 0.6f};
  // The target lies 0.925 - 0.5 = 0.425 from the centre, the wheel's radius, so saturation goes
  // from 0 to 1. The shift returns RGB, which is converted back to read hue and saturation.
  const glm::vec3 moved_hsv = hsv->from_rgb(hsv->get_color_shift(grey, to_rim, ShiftType::wheel, from, to));
  EXPECT_EQ(from, glm::vec2(0.5f, 0.5f)) << "grey sits at the centre";
  EXPECT_NEAR(moved_hsv.x, 0.25f, 1e-5f);
  EXPECT_NEAR(moved_hsv.y, 1.0f, 1e-5f);
  EXPECT_NEAR(moved_hsv.z, 0.6f, 1e-6f) << "value stays";
  const glm::vec3 moved_hsl = hsl->from_rgb(hsl->get_color_shift(grey, to_rim, ShiftType::wheel, from, to));
  EXPECT_NEAR(moved_hsl.z, 0.6f, 1e-6f) << "lightness stays";
  // With falloff the shift weakens towards the rim.
  const auto soft = color_transform_utils::create(color_space::hsv, 0, 0, 0.05f, true, 0);
  const glm::vec3 softened = soft->from_rgb(soft->get_color_shift(grey, to_rim, ShiftType::wheel, from, to));
  // Without falloff saturation would become 1. The expected value is half the diagonal of the unit
  // square less the target's distance from the centre: 0.7071 - 0.425 = 0.2821.
  EXPECT_NEAR(softened.y, 0.70710677f - 0.425f, 1e-5f);
}

TEST(color_shift, chart_line_shift_fades_with_the_hue_distance) {
  const auto hsv = make(color_space::hsv, 0.0f, 0.05f);
  // The remapper puts every colour at chart x 0.3 (saturation 0.4 on the centre-hue side), y 0.2
  // (value 0.8).
  const fixed_remapper remap({0.3f, 0.2f}, true);
  struct row {
    float hue;
    float weight;  // how much of the change applies
  };
  // The weight is 1 - distance / tolerance, measured round the hue circle to the nearer of 0 and
  // 0.5. Hue 0.0125 gives 1 - 0.0125 / 0.05 = 0.75; 0.975 is 0.025 from 0 across the wrap and
  // gives 0.5; 0.5 is the line's other end and gives 1.
  const row rows[] = {{0.0f, 1.0f}, {0.025f, 0.5f}, {0.975f, 0.5f}, {0.0125f, 0.75f}, {0.5f, 1.0f}};
  const float saturation = 0.9f, value = 0.5f;
  for (const auto& r : rows) {
    const glm::vec3 rgb = hsv->to_rgb({r.hue, saturation, value});
    glm::vec2 from{-1, -1}, to{-1, -1};
    const glm::vec3 shifted = hsv->from_rgb(hsv->get_color_shift(rgb, remap, ShiftType::line1, from, to));
    // Measured round the circle, because hue 0 may come back as a value just under 1. The hue
    // stays even for 0.5, although chart x 0.3 is on the side of hue 0.
    EXPECT_NEAR(std::fmin(std::fabs(shifted.x - r.hue), 1 - std::fabs(shifted.x - r.hue)), 0.0f, 1e-4f)
        << "the hue never changes";
    // For hue 0.025 saturation becomes 0.9 + (0.4 - 0.9) * 0.5 = 0.65 and value 0.5 + (0.8 - 0.5)
    // * 0.5 = 0.65.
    EXPECT_NEAR(shifted.y, saturation + (0.4f - saturation) * r.weight, 1e-4f) << "hue " << r.hue;
    EXPECT_NEAR(shifted.z, value + (0.8f - value) * r.weight, 1e-4f) << "hue " << r.hue;
    EXPECT_EQ(from, glm::vec2(-1, -1)) << "HSV's chart lines report no positions";
  }
  // Off the line: unchanged.
  glm::vec2 from, to;
  const glm::vec3 off = hsv->to_rgb({0.3f, saturation, value});
  EXPECT_EQ(hsv->get_color_shift(off, remap, ShiftType::line1, from, to), off);
}

TEST(color_shift, chart_line_shift_of_a_grey_far_from_the_line_does_not_extrapolate) {
  // A grey passes the tolerance check whatever its hue, and its hue (0) is far from a centre hue of
  // 0.3: the blend must stop at "unchanged" rather than push saturation below 0.
  const fixed_remapper remap({0.1f, 0.1f}, true);
  const glm::vec3 grey{0.5f, 0.5f, 0.5f};
  // The nearer end of the line is hue 0.8, 0.2 away from the grey's hue. An unlimited weight would
  // be 1 - 0.2 / 0.05 = -3 and turn the target saturation 0.8 into -2.4. At tolerance 0 the same
  // quotient would divide by zero.
  for (const float tolerance : {0.05f, 0.0f}) {
    const auto hsv = make(color_space::hsv, 0.3f, tolerance);
    glm::vec2 from, to;
    const glm::vec3 shifted = hsv->get_color_shift(grey, remap, ShiftType::line1, from, to);
    expect_rgb(shifted, grey, 1e-6f, "grey");
  }
  // On the line's hue the grey takes the full change.
  const auto on_line = make(color_space::hsv, 0.0f, 0.05f);
  glm::vec2 from, to;
  const glm::vec3 shifted = on_line->from_rgb(on_line->get_color_shift(grey, remap, ShiftType::line1, from, to));
  // Chart position (0.1, 0.1) means saturation (0.5 - 0.1) * 2 = 0.8 and value 1 - 0.1 = 0.9.
  EXPECT_NEAR(shifted.y, 0.8f, 1e-5f);
  EXPECT_NEAR(shifted.z, 0.9f, 1e-5f);
}

TEST(color_shift, hsp_chart_lines_report_positions_and_honour_the_answer) {
  const auto hsp = make(color_space::hsp, 0.0f, 0.05f);
  const glm::vec3 rgb = hsp->to_rgb({0.0f, 0.6f, 0.5f});
  glm::vec2 from, to;
  EXPECT_EQ(hsp->get_color_shift(rgb, fixed_remapper({0.3f, 0.2f}, false), ShiftType::line1, from, to), rgb);
  // The starting position is reported even though the move was refused.
  EXPECT_EQ(from, hsp->to_xy_cl1(hsp->from_rgb(rgb)));
  const glm::vec3 moved = hsp->from_rgb(hsp->get_color_shift(rgb, fixed_remapper({0.3f, 0.5f}, true),
                                                             ShiftType::line1, from, to));
  EXPECT_EQ(to, glm::vec2(0.3f, 0.5f));
  EXPECT_NEAR(moved.y, 0.4f, 1e-4f);
  EXPECT_NEAR(moved.z, 0.5f, 1e-4f);
}

TEST(color_shift, brightness_wheel_belongs_to_hsp) {
  const glm::vec3 rgb{0.6f, 0.3f, 0.2f};
  const fixed_remapper remap({0.8f, 0.5f}, true);
  for (const auto kind : {color_space::hsv, color_space::hsl, color_space::hsl_log}) {
    glm::vec2 from{-1, -1}, to{-1, -1};
    EXPECT_EQ(make(kind)->get_color_shift(rgb, remap, ShiftType::brightness_wheel, from, to), rgb) << int(kind);
    EXPECT_EQ(from, glm::vec2(-1, -1));
  }
  const auto hsp = make(color_space::hsp);
  glm::vec2 from, to;
  const glm::vec3 moved = hsp->get_color_shift(rgb, remap, ShiftType::brightness_wheel, from, to);
  EXPECT_EQ(from, hsp->to_xy_hl(hsp->from_rgb(rgb)));
  EXPECT_NE(moved, rgb);
  // A grey keeps its brightness on the brightness wheel.
  const glm::vec3 grey{0.3f, 0.3f, 0.3f};
  const glm::vec3 grey_moved = hsp->from_rgb(hsp->get_color_shift(grey, remap, ShiftType::brightness_wheel, from, to));
  EXPECT_NEAR(grey_moved.z, hsp->from_rgb(grey).z, 1e-5f);
  EXPECT_EQ(hsp->get_color_shift(rgb, fixed_remapper({0.8f, 0.5f}, false), ShiftType::brightness_wheel, from, to),
            rgb);
}

TEST(color_shift, hue_lines_take_the_remapper_position_from_where_it_started) {
  // The remapper's `to` is used whatever it answers. One that leaves `to` unwritten must act like one
  // that keeps the position, not read what the variable held before.
  const glm::vec3 rgb{0.7f, 0.4f, 0.3f};
  for (const auto kind : {color_space::hsv, color_space::hsl, color_space::hsp}) {
    for (const auto type : {ShiftType::hue_line1, ShiftType::hue_line2}) {
      const auto t = make(kind);
      glm::vec2 from{-1, -1}, to{-1, -1};
      // Both remappers must give the same result, which holds only if the output position is
      // preset to the starting one before the remapper is called.
      const glm::vec3 kept = t->get_color_shift(rgb, still_remapper(), type, from, to);
      const glm::vec3 silent = t->get_color_shift(rgb, silent_remapper(), type, from, to);
      EXPECT_EQ(kept, silent) << int(kind) << " " << int(type);
      EXPECT_EQ(from, glm::vec2(-1, -1)) << "hue lines report no positions";
    }
  }
  // Onto the line's centre: the saturation change applies fully (saturation 0 there).
  const auto hsv = make(color_space::hsv);
  glm::vec2 from, to;
  const glm::vec3 centred =
      hsv->from_rgb(hsv->get_color_shift(rgb, fixed_remapper({0.5f, 0.4f}, true), ShiftType::hue_line1, from, to));
  // Chart x 0.5 is the middle, saturation 0, and y 0.4 is value 1 - 0.4 = 0.6.
  EXPECT_NEAR(centred.y, 0.0f, 1e-5f);
  EXPECT_NEAR(centred.z, 0.6f, 1e-5f);
}

TEST(color_shift, cie_spaces_shift_on_their_wheel_only) {
  const glm::vec3 rgb{0.6f, 0.4f, 0.3f};
  const fixed_remapper remap({0.7f, 0.6f}, true);
  lab_transform lab;
  lch_transform lch;
  for (const color_transform* t : std::initializer_list<const color_transform*>{&lab, &lch}) {
    glm::vec2 from, to;
    for (const auto type : {ShiftType::brightness_wheel, ShiftType::line1, ShiftType::line2, ShiftType::hue_line1})
      EXPECT_EQ(t->get_color_shift(rgb, remap, type, from, to), rgb);
    const glm::vec3 moved = t->get_color_shift(rgb, remap, ShiftType::wheel, from, to);
    EXPECT_NE(moved, rgb);
    // Lab lightness runs from 0 to 100 and LCh lightness from 0 to 1, so the two tolerances are
    // the same share of their ranges: 0.05 / 100 = 5e-4.
    EXPECT_NEAR(t->from_rgb(moved).x, t->from_rgb(rgb).x, t == &lab ? 0.05f : 5e-4f)
        << "lightness stays";
  }
  // Lab uses the remapped position even when the remapper says it did not move.
  glm::vec2 from, to;
  // LCh differs: with a false answer it returns the colour unchanged, as the test of the refusing
  // remapper shows.
  EXPECT_NE(lab.get_color_shift(rgb, fixed_remapper({0.7f, 0.6f}, false), ShiftType::wheel, from, to), rgb);
}

TEST(color_shift, xyz_returns_the_colour_unchanged) {
  xyz_transform xyz;
  const fixed_remapper remap({0.9f, 0.9f}, true);
  const glm::vec3 rgb{0.6f, 0.4f, 0.3f};
  // The numbers are cast straight to ShiftType, and the remapper's move must be ignored for each
  // value from 0 to 6.
  for (int type = 0; type <= 6; ++type) {
    glm::vec2 from{-1, -1}, to{-1, -1};
    EXPECT_EQ(xyz.get_color_shift(rgb, remap, static_cast<ShiftType>(type), from, to), rgb) << type;
  }
}

}  // namespace
}  // namespace kavo::color
