/*
 * Builds splines from a few control points and compares the points and colours handed to the
 * callback with values worked out by hand. Each segment between neighbouring control points gives
 * a fixed number of samples, so n points give (n - 1) * steps of them. The result is kept in the
 * spline and is computed again only while the dirty flag is set, so tests that change a spline
 * after a build must set the flag first.
 */
#include <gtest/gtest.h>

#include "core/math/kochanek_bartels_spline.h"

namespace {
using kavo::fbvector;
using kavo::core::kochanek_bartels_spline;

// Keeps copies of the last output and counts the calls. The function from sink() holds a pointer
// to this object, so the object must outlive it.
struct captured {
  fbvector<glm::vec2> points;
  fbvector<glm::vec4> colours;
  int calls = 0;
  kochanek_bartels_spline::callback_fn sink() {
    return [this](const fbvector<glm::vec2>& p, const fbvector<glm::vec4>& c) {
      points = p;
      colours = c;
      ++calls;
    };
  }
};

TEST(kochanek_bartels_spline, catmull_rom_samples) {
  // With several steps, s runs from 0 to 1 inclusive, so inner control points appear twice. In
  // "flat ends" the first segment has tangents (1, 0) and (2, 1). At s = 0.5 the chord's midpoint
  // (1, 0) shifts by an eighth of their difference, which gives (0.875, -0.125). With one step
  // only s = 0 is sampled, so the last control point is absent.
  const struct {
    const char* name;
    int32_t steps;
    fbvector<glm::vec2> control;
    fbvector<glm::vec2> expected;
  } cases[] = {
      // Two points: both end tangents are half the chord, so the points stay on the chord, bunched
      // towards the ends (x = 2s + 6s^2 - 4s^3).
      {"two points", 5, {{0, 0}, {4, 8}}, {{0, 0}, {0.8125f, 1.625f}, {2, 4}, {3.1875f, 6.375f}, {4, 8}}},
      // A step of 0 to 1 with flat ends: the Hermite curve 3s^2 - 2s^3 in y.
      {"flat ends", 3, {{0, 0}, {2, 0}, {4, 2}, {6, 2}}, {{0, 0}, {0.875f, -0.125f}, {2, 0},
                                                         {2, 0}, {3, 1}, {4, 2},
                                                         {4, 2}, {5.125f, 2.125f}, {6, 2}}},
      {"one step per segment", 1, {{0, 0}, {1, 1}, {2, 0}}, {{0, 0}, {1, 1}}},
  };
  for (const auto& c : cases) {
    kochanek_bartels_spline spline;
    spline.steps = c.steps;
    spline.points = c.control;
    spline.colours.assign(c.control.size(), glm::vec4(1));
    captured out;
    spline.build(out.sink());
    ASSERT_EQ(out.points.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_NEAR(out.points[i].x, c.expected[i].x, 1e-5f) << c.name << " point " << i;
      EXPECT_NEAR(out.points[i].y, c.expected[i].y, 1e-5f) << c.name << " point " << i;
    }
    EXPECT_FALSE(spline.dirty);
  }
}

TEST(kochanek_bartels_spline, segment_ends_land_on_the_control_points) {
  kochanek_bartels_spline spline;
  spline.steps = 10;
  // Tension, bias and continuity reshape the tangents. The curve must still pass through its
  // control points whatever their values.
  spline.tension = 0.3f;
  spline.bias = -0.2f;
  spline.continuity = 0.5f;
  spline.points = {{0, 0}, {3, 5}, {7, 1}};
  spline.colours = {glm::vec4(0), glm::vec4(1), glm::vec4(0.5f)};
  captured out;
  spline.build(out.sink());
  // Two segments of ten samples. Indexes 9 and 10 are the end of the first and the start of the
  // second, both at the middle control point.
  ASSERT_EQ(out.points.size(), 20u);
  EXPECT_EQ(out.points[10], spline.points[1]);  // s = 0 exactly
  EXPECT_NEAR(out.points[9].x, 3.0f, 1e-5f);    // s is nine additions of 1/9
  EXPECT_NEAR(out.points[9].y, 5.0f, 1e-5f);
  EXPECT_NEAR(out.points[19].x, 7.0f, 1e-5f);
}

TEST(kochanek_bartels_spline, colours_follow_the_segments_and_never_read_past_the_end) {
  kochanek_bartels_spline spline;
  spline.steps = 3;
  spline.points = {{0, 0}, {1, 0}, {2, 0}};
  spline.colours = {glm::vec4(0, 0, 0, 1), glm::vec4(1, 1, 1, 1), glm::vec4(0, 1, 0, 1)};
  captured out;

  spline.interpolate_colours = true;
  spline.build(out.sink());
  // Sample 1 is halfway along the first segment, so it is the mean of black and white.
  EXPECT_EQ(out.colours[1], glm::vec4(0.5f, 0.5f, 0.5f, 1));
  EXPECT_EQ(out.colours[5], glm::vec4(0, 1, 0, 1));

  // Without interpolation a segment has the colour of its first control point: samples 0 to 2 take
  // the first colour and 3 to 5 the second.
  spline.interpolate_colours = false;
  spline.dirty = true;
  spline.build(out.sink());
  EXPECT_EQ(out.colours[2], glm::vec4(0, 0, 0, 1));
  EXPECT_EQ(out.colours[3], glm::vec4(1, 1, 1, 1));

  // Fewer colours than points: the rest take the last colour.
  spline.colours = {glm::vec4(0.25f)};
  spline.interpolate_colours = true;
  spline.dirty = true;
  spline.build(out.sink());
  ASSERT_EQ(out.colours.size(), 6u);
  for (const auto& colour : out.colours) EXPECT_EQ(colour, glm::vec4(0.25f));

  // With no colours at all, the samples are white.
  spline.colours.clear();
  spline.dirty = true;
  spline.build(out.sink());
  for (const auto& colour : out.colours) EXPECT_EQ(colour, glm::vec4(1.0f));
}

TEST(kochanek_bartels_spline, rebuilds_only_when_dirty_and_needs_two_points) {
  kochanek_bartels_spline spline;
  spline.steps = -4;
  spline.points = {{1, 1}};
  captured out;
  spline.build(out.sink());
  // One point makes no segment, yet the callback still runs, with empty lists. The spline stays
  // dirty, so the point added next is picked up without setting the flag.
  EXPECT_EQ(out.calls, 1);
  EXPECT_TRUE(out.points.empty());
  EXPECT_TRUE(out.colours.empty());
  EXPECT_TRUE(spline.dirty);

  spline.points.push_back({2, 2});
  spline.build(out.sink());
  EXPECT_EQ(spline.steps, 1);  // raised, and kept
  ASSERT_EQ(out.points.size(), 1u);

  spline.points[0] = {9, 9};  // changed without marking dirty: the old output comes back
  spline.build(out.sink());
  EXPECT_EQ(out.calls, 3);
  EXPECT_EQ(out.points[0], glm::vec2(1, 1));
  spline.build(nullptr);  // an empty callback is fine
}

}  // namespace
