/*
 * Checks the lattice filter by properties instead of stored results: lines that are monotonic in
 * OKLab stay so, black and white stay put, sharp edges survive when the colour-difference weight
 * is on, and alpha is untouched. Inputs are built in code with red running fastest, so point (r,
 * g, b) has index r + g * n + b * n * n. The helpers compare input and output by that index. Calls
 * that pass uint8_t{3} use three floats a point, the others four.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <glm/vec3.hpp>

#include "color/lut/lut.h"
#include "color/lut/lut_smoothing.h"

namespace kavo::color {
namespace {

// Needs n of at least 2, since the steps divide by n - 1.
std::vector<float> identity(unsigned n, unsigned channels) {
  std::vector<float> values;
  for (unsigned b = 0; b < n; ++b)
    for (unsigned g = 0; g < n; ++g)
      for (unsigned r = 0; r < n; ++r) {
        values.insert(values.end(), {float(r) / float(n - 1), float(g) / float(n - 1), float(b) / float(n - 1)});
        // Alpha climbs from 0.25 to 0.75 across the lattice, so a constant or blurred alpha would
        // differ from the input.
        if (channels == 4) values.push_back(0.25f + 0.5f * float(r + g + b) / float(3 * (n - 1)));
      }
  return values;
}

// OKLab of one lattice point (the published matrices), for checking what the filter promises.
glm::vec3 oklab(const float* rgb) {
  // cbrt keeps the sign of a negative sum, where pow with a fractional exponent would give a NaN.
  const float l = std::cbrt(0.41222146f * rgb[0] + 0.53633255f * rgb[1] + 0.051445995f * rgb[2]);
  const float m = std::cbrt(0.2119035f * rgb[0] + 0.6806995f * rgb[1] + 0.10739696f * rgb[2]);
  const float s = std::cbrt(0.08830246f * rgb[0] + 0.28171885f * rgb[1] + 0.6299787f * rgb[2]);
  return {0.21045426f * l + 0.79361779f * m - 0.0040720468f * s, 1.9779985f * l - 2.4285922f * m + 0.45059371f * s,
          0.025904037f * l + 0.78277177f * m - 0.80867577f * s};
}

// Counts lattice lines (each component, each axis) that are monotonic in `before` but not, in the same
// direction, in `after`.
int broken_monotonic_lines(const std::vector<float>& before, const std::vector<float>& after, unsigned n) {
  // Distances between neighbours are in points, not floats: for n = 17 they are 1, 17 and 289.
  const size_t stride[3] = {1, n, size_t(n) * n};
  int broken = 0;
  for (int c = 0; c < 3; ++c)
    for (int axis = 0; axis < 3; ++axis) {
      // These are the two axes other than the one walked: 1 and 2 for red, 0 and 2 for green, 0
      // and 1 for blue. Together i and j then reach each line once.
      const int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
      for (unsigned j = 0; j < n; ++j)
        for (unsigned i = 0; i < n; ++i) {
          const size_t start = i * stride[u] + j * stride[v];
          bool rising_in = true, falling_in = true, rising_out = true, falling_out = true;
          for (unsigned k = 1; k < n; ++k) {
            const size_t p = start + (k - 1) * stride[axis], q = start + k * stride[axis];
            const float in0 = oklab(&before[p * 3])[c], in1 = oklab(&before[q * 3])[c];
            // Back-conversion rounding may wiggle a flat run by a few ulps.
            const float out0 = oklab(&after[p * 3])[c], out1 = oklab(&after[q * 3])[c];
            // The input is compared without tolerance, so a line that wavers even by rounding
            // counts as not monotonic and is not checked.
            rising_in &= in1 >= in0;
            falling_in &= in1 <= in0;
            rising_out &= out1 >= out0 - 1e-5f;
            falling_out &= out1 <= out0 + 1e-5f;
          }
          // A flat input line is both rising and falling. It is judged as rising only, so it may
          // rise in the output but not fall by more than the tolerance.
          if ((rising_in && !rising_out) || (!rising_in && falling_in && !falling_out)) ++broken;
        }
    }
  return broken;
}

float max_difference(const std::vector<float>& a, const std::vector<float>& b) {
  float worst = 0;
  // Both difference helpers index b by the length of a, so b must be at least as long.
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

float mean_difference(const std::vector<float>& a, const std::vector<float>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::fabs(a[i] - b[i]);
  return static_cast<float>(sum / double(a.size()));
}

TEST(lut_smoothing, identity_stays_an_identity_with_its_monotonic_lines) {
  const unsigned n = 33;  // filtered on several threads
  const auto input = identity(n, 3);
  // A range sigma of 0 turns the colour-difference weight off, leaving a plain Gaussian; this is
  // why the limit on the largest difference below is looser for it.
  for (const float range_sigma : {0.1f, 0.0f}) {
    std::vector<float> output(input.size());
    smooth_lut(input.data(), output.data(), n, uint8_t{3}, 2.0f, 2.0f, 0.5f, range_sigma);
    EXPECT_EQ(broken_monotonic_lines(input, output, n), 0) << range_sigma;
    // Black and white are the lattice's corners: a filter that pulls edge values inwards dims white.
    for (const size_t corner : {size_t(0), size_t(n) * n * n - 1})
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(output[corner * 3 + c], input[corner * 3 + c], 1e-5f);
    // Blurring in OKLab bends the darkest steps a little (its cube root is steep near black); the
    // lattice as a whole stays the identity.
    EXPECT_LT(mean_difference(input, output), 2e-3f) << range_sigma;
    EXPECT_LT(max_difference(input, output), range_sigma > 0 ? 0.025f : 0.04f) << range_sigma;
  }
}

TEST(lut_smoothing, random_monotonic_lattice_keeps_its_monotonic_lines) {
  // A per-axis monotonic grade (each channel a rising curve of its own input, with a little
  // cross-talk) plus noise that the filter is meant to remove.
  const unsigned n = 17;
  // The seed is fixed, so a failure can be repeated.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> noise(-0.004f, 0.004f);
  std::vector<float> input;
  for (unsigned b = 0; b < n; ++b)
    for (unsigned g = 0; g < n; ++g)
      for (unsigned r = 0; r < n; ++r) {
        const float x = float(r) / (n - 1), y = float(g) / (n - 1), z = float(b) / (n - 1);
        // One step of cross-talk is 0.05 / 16, about 0.003, while noise can move two neighbours
        // 0.008 apart. Some lines may thus start out not monotonic, and the count passes over
        // those.
        input.insert(input.end(), {std::pow(x, 1.3f) * 0.9f + 0.05f * y + noise(random),
                                   std::pow(y, 0.8f) * 0.9f + 0.05f * z + noise(random),
                                   std::pow(z, 1.1f) * 0.9f + 0.05f * x + noise(random)});
      }
  std::vector<float> output(input.size());
  smooth_lut(input.data(), output.data(), n, uint8_t{3}, 3.0f, 1.0f, 0.6f);
  EXPECT_EQ(broken_monotonic_lines(input, output, n), 0);
}

TEST(lut_smoothing, nothing_to_filter_copies) {
  const auto input = identity(5, 4);
  struct row {
    const char* what;
    unsigned size;
    float radius_saturated, radius_neutral;
  };
  const row rows[] = {
      {"both radii 0", 5, 0.0f, 0.0f},
      {"negative radii", 5, -2.0f, -1.0f},
      {"not-a-number radii", 5, std::nanf(""), std::nanf("")},
      {"one point", 1, 2.0f, 2.0f},
  };
  for (const auto& r : rows) {
    // The fill value does not occur in the input, so it marks floats the filter never wrote.
    std::vector<float> output(input.size(), -7.0f);
    smooth_lut(input.data(), output.data(), r.size, r.radius_saturated, r.radius_neutral, 0.5f);
    // For one point this is 4 floats, and the other 496 of the 500 must keep the fill value.
    const size_t copied = size_t(r.size) * r.size * r.size * 4;
    for (size_t i = 0; i < copied; ++i) ASSERT_EQ(output[i], input[i]) << r.what;
    for (size_t i = copied; i < output.size(); ++i) ASSERT_EQ(output[i], -7.0f) << r.what << ": wrote past N^3";
  }
  // A null source or a size of 0 must return without writing, unlike the rows above, which copy.
  std::vector<float> untouched(input.size(), -7.0f);
  smooth_lut(nullptr, untouched.data(), 5, 2.0f, 2.0f, 0.5f);
  smooth_lut(input.data(), untouched.data(), 0, 2.0f, 2.0f, 0.5f);
  EXPECT_EQ(untouched, std::vector<float>(input.size(), -7.0f));
}

TEST(lut_smoothing, colour_difference_weight_keeps_edges) {
  // Red output jumps from 0.1 to 0.9 halfway along the red axis.
  const unsigned n = 16;
  auto input = identity(n, 3);
  // The remainder p % n is the red index, so points 0 to 7 of each red line get 0.1 and points 8
  // to 15 get 0.9.
  for (size_t p = 0; p < size_t(n) * n * n; ++p) input[p * 3] = (p % n) < n / 2 ? 0.1f : 0.9f;
  // The last dark point of a line away from the faces: r = 7, g = 5, b = 5 gives 7 + 80 + 1280 =
  // 1367.
  const size_t before_jump = n / 2 - 1 + size_t(n) * 5 + size_t(n) * n * 5;
  std::vector<float> plain(input.size()), preserved(input.size());
  smooth_lut(input.data(), plain.data(), n, uint8_t{3}, 2.0f, 2.0f, 0.0f, 0.0f);
  // Only the last argument differs from the call above, so any difference at the jump comes from
  // the colour-difference weight.
  smooth_lut(input.data(), preserved.data(), n, uint8_t{3}, 2.0f, 2.0f, 0.0f, 0.1f);
  EXPECT_GT(plain[before_jump * 3], 0.3f) << "a plain Gaussian blurs across the jump";
  EXPECT_LT(preserved[before_jump * 3], 0.15f) << "the colour-difference weight keeps it";
}

TEST(lut_smoothing, alpha_passes_through_and_in_place_matches) {
  const unsigned n = 9;
  const auto input = identity(n, 4);
  std::vector<float> output(input.size());
  smooth_lut(input.data(), output.data(), n, 2.0f, 1.0f, 0.5f);
  for (size_t p = 0; p < size_t(n) * n * n; ++p) ASSERT_EQ(output[p * 4 + 3], input[p * 4 + 3]);
  std::vector<float> in_place = input;
  // Source and destination are the same buffer here. A filter that read neighbours it had already
  // overwritten would give other values than the separate run.
  smooth_lut(in_place.data(), in_place.data(), n, 2.0f, 1.0f, 0.5f);
  EXPECT_EQ(in_place, output);
}

TEST(lut_smoothing, lattices_smaller_than_the_filter_stay_on_the_lattice) {
  // Radius 5 reaches 15 taps out: on 8 or 3 points a mirrored tap lands past the far edge.
  for (const unsigned n : {8u, 3u, 2u}) {
    const auto input = identity(n, 3);
    std::vector<float> output(input.size());
    smooth_lut(input.data(), output.data(), n, uint8_t{3}, 5.0f, 5.0f, 0.0f);
    // On 8 points a tap at -15 mirrors to about 15, still past index 7, so one reflection is not
    // enough. Values read from beyond the lattice could show up as infinities or NaNs.
    for (const float v : output) ASSERT_TRUE(std::isfinite(v)) << n;
    EXPECT_EQ(broken_monotonic_lines(input, output, n), 0) << n;
  }
}

TEST(lut_smoothing, lut_smooth_needs_a_complete_lattice) {
  lut identity_lut;
  identity_lut.create_identity(17);
  // This has to be a copy, because smooth changes the lattice in place and a reference would
  // compare it with itself.
  const auto before = identity_lut.get_lut_data();
  identity_lut.smooth(2.0f, 2.0f, 0.5f, 0.1f);
  ASSERT_EQ(identity_lut.get_lut_data().size(), before.size());
  EXPECT_NE(identity_lut.get_lut_data(), before);
  EXPECT_LT(max_difference(before, identity_lut.get_lut_data()), 0.05f);

  lut empty;
  empty.smooth(2.0f, 2.0f, 0.5f, 0.1f);
  EXPECT_TRUE(empty.get_lut_data().empty());
  lut short_lattice;
  short_lattice.create_identity(9);
  // A 9-point lattice needs 9 * 9 * 9 * 3 = 2187 floats. Filtering by the size alone would run far
  // past these 100.
  short_lattice.get_lut_data().resize(100);  // what a reader cut short would leave
  short_lattice.smooth(2.0f, 2.0f, 0.5f, 0.1f);
  EXPECT_EQ(short_lattice.get_lut_data().size(), 100u);
}

}  // namespace
}  // namespace kavo::color
