#include "color/lut/lut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "tests/color/cube_fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/sanitizers.h"
#include "tests/support/temp_dir.h"

namespace kavo::color {
namespace {

TEST(lut, identity_lattice_in_red_fastest_order) {
  lut table;
  table.create_identity(3);
  ASSERT_EQ(table.get_lut_size(), 3u);
  const auto& v = table.get_lut_data();
  ASSERT_EQ(v.size(), 81u);
  // point (r, g, b) = (1, 2, 0) starts at ((0 * 3 + 2) * 3 + 1) * 3
  EXPECT_FLOAT_EQ(v[21], 0.5f);
  EXPECT_FLOAT_EQ(v[22], 1.0f);
  EXPECT_FLOAT_EQ(v[23], 0.0f);
  EXPECT_FLOAT_EQ(v[78], 1.0f);
}

TEST(lut, identity_sizes_outside_the_lattice_range_are_refused) {
  KAVO_SKIP_UNDER_THREAD_SANITIZER();
  for (unsigned n : {0u, 1u, 257u, 5000u}) {
    test::log_capture log;
    lut table;
    table.create_identity(4);
    table.create_identity(n);
    EXPECT_EQ(table.get_lut_size(), 0u) << n;
    EXPECT_TRUE(table.get_lut_data().empty()) << n;
    EXPECT_TRUE(log.contains("Lut::create_identity: lattice size " + std::to_string(n) + " outside 2..256"));
  }
  lut largest;
  largest.create_identity(256);
  EXPECT_EQ(largest.get_lut_size(), 256u);
}

TEST(lut, rgba_export_is_one_shared_buffer_with_alpha_one) {
  lut first;
  first.create_identity(2);
  auto& rgba = first.get_lut_data_rgba();
  ASSERT_EQ(rgba.size(), 32u);
  for (size_t i = 3; i < rgba.size(); i += 4) EXPECT_FLOAT_EQ(rgba[i], 1.0f);
  EXPECT_FLOAT_EQ(rgba[4], 1.0f);  // red of the second point
  lut second;
  second.create_identity(3);
  EXPECT_EQ(&second.get_lut_data_rgba(), &rgba);
  EXPECT_EQ(rgba.size(), 108u);
}

// The trilinear value of channel c at lattice position p, in double: the reference for the lookups.
double trilinear(const lut& table, const double p[3], int c) {
  const auto n = table.get_lut_size();
  const auto& v = table.get_lut_data();
  uint64_t i0[3];
  double f[3];
  for (int a = 0; a < 3; ++a) {
    i0[a] = std::min<uint64_t>(static_cast<uint64_t>(p[a]), n - 2);
    f[a] = p[a] - static_cast<double>(i0[a]);
  }
  double sum = 0.0;
  for (int corner = 0; corner < 8; ++corner) {
    double weight = 1.0;
    uint64_t at[3];
    for (int a = 0; a < 3; ++a) {
      const bool up = (corner >> a) & 1;
      at[a] = i0[a] + (up ? 1 : 0);
      weight *= up ? f[a] : 1.0 - f[a];
    }
    sum += weight * v[((at[2] * n + at[1]) * n + at[0]) * 3 + c];
  }
  return sum;
}

uint8_t code_of(double value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0)); }

// A value whose float and double forms may round to different codes.
bool near_a_half_code(double value) {
  const double scaled = std::clamp(value, 0.0, 1.0) * 255.0;
  return std::fabs(scaled - std::floor(scaled) - 0.5) < 1e-3;
}

TEST(lut, empty_luts_have_no_eight_bit_lookups) {
  lut empty;
  uint8_t r = 7, g = 7, b = 7;
  EXPECT_FALSE(empty.get_mapping_8_q(1, 2, 3, r, g, b));
  EXPECT_FALSE(empty.get_mapping_8(1, 2, 3, r, g, b));
  EXPECT_FALSE(empty.get_mapping_8_3d(1, 2, 3, r, g, b));
  EXPECT_EQ(r, 7);
}

// Per-channel curves, so that the two-corner blend (each channel by its own fraction) is exactly
// trilinear too. Sizes 18 and 52 put codes on lattice points (every 15th and every 5th code); 33 and 64
// put most codes between them; 256 / N stepping was off by up to 122 codes at 33 points.
TEST(lut, eight_bit_lookups_agree_with_the_trilinear_value_at_and_between_lattice_points) {
  KAVO_SKIP_UNDER_THREAD_SANITIZER();
  for (const unsigned n : {2u, 18u, 33u, 52u, 64u}) {
    SCOPED_TRACE(n);
    lut table;
    table.create_identity(n);
    auto& values = table.get_lut_data();
    for (size_t i = 0; i < values.size(); i += 3) {
      values[i] = values[i] * values[i];
      values[i + 1] = std::sqrt(values[i + 1]);
      values[i + 2] = 1.0f - values[i + 2];
    }
    const double s = (n - 1) / 255.0;
    for (int x = 0; x < 256; ++x) {
      const uint8_t in[3] = {uint8_t(x), uint8_t(255 - x), uint8_t((x * 7) % 256)};
      const double p[3] = {in[0] * s, in[1] * s, in[2] * s};
      const double nearest[3] = {std::round(p[0]), std::round(p[1]), std::round(p[2])};
      uint8_t q[3], two[3], tri[3];
      ASSERT_TRUE(table.get_mapping_8_q(in[0], in[1], in[2], q[0], q[1], q[2]));
      ASSERT_TRUE(table.get_mapping_8(in[0], in[1], in[2], two[0], two[1], two[2]));
      ASSERT_TRUE(table.get_mapping_8_3d(in[0], in[1], in[2], tri[0], tri[1], tri[2]));
      for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(::testing::Message() << "code " << int(in[c]) << " channel " << c);
        const double between = trilinear(table, p, c);
        if (!near_a_half_code(between)) {
          EXPECT_EQ(tri[c], code_of(between));
          EXPECT_EQ(two[c], code_of(between));
        }
        const double at_point = trilinear(table, nearest, c);
        if (!near_a_half_code(at_point)) {
          EXPECT_EQ(q[c], code_of(at_point));
        }
      }
    }
  }
}

TEST(lut, eight_bit_lookups_clamp_values_beyond_one_or_not_numbers_before_converting) {
  lut table;
  table.create_identity(2);
  auto& values = table.get_lut_data();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float extremes[] = {3e38f, -3e38f, nan, 1e37f, 2.0f, -0.5f};
  for (size_t i = 0; i < values.size(); ++i) values[i] = extremes[i % 6];
  for (const int x : {0, 1, 100, 128, 254, 255}) {
    SCOPED_TRACE(x);
    uint8_t r, g, b;
    ASSERT_TRUE(table.get_mapping_8_q(uint8_t(x), uint8_t(x), uint8_t(x), r, g, b));
    ASSERT_TRUE(table.get_mapping_8(uint8_t(x), uint8_t(x), uint8_t(x), r, g, b));
    ASSERT_TRUE(table.get_mapping_8_3d(uint8_t(x), uint8_t(x), uint8_t(x), r, g, b));
  }
  // Two points of a 2-point lattice, both beyond 1: every lookup gives the top code.
  for (auto& v : values) v = 1e37f;
  uint8_t r, g, b;
  ASSERT_TRUE(table.get_mapping_8(200, 10, 100, r, g, b));
  EXPECT_EQ(r + g + b, 3 * 255);
}

// A lattice over -0.25..1.25 that holds its own input position (so it maps every input to itself):
// looked up as if it spanned 0..1 it would shift code 25 by about 17 codes.
TEST(lut, the_domain_of_a_file_places_the_eight_bit_inputs) {
  KAVO_SKIP_UNDER_THREAD_SANITIZER();
  test::temp_dir dir;
  constexpr unsigned n = 9;
  const double low[3] = {-0.25, 0.0, 0.1};
  const double high[3] = {1.25, 2.0, 0.9};
  std::string text = "DOMAIN_MIN -0.25 0 0.1\nDOMAIN_MAX 1.25 2 0.9\nLUT_3D_SIZE 9\n";
  char line[96];
  for (unsigned b = 0; b < n; ++b)
    for (unsigned g = 0; g < n; ++g)
      for (unsigned r = 0; r < n; ++r) {
        const unsigned at[3] = {r, g, b};
        double v[3];
        for (int c = 0; c < 3; ++c) v[c] = low[c] + (high[c] - low[c]) * at[c] / (n - 1);
        std::snprintf(line, sizeof line, "%.9g %.9g %.9g\n", v[0], v[1], v[2]);
        text += line;
      }
  test::write_text_file(dir.file("domain.cube"), text);
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "load_mmap" : "load_slow");
    lut table;
    ASSERT_TRUE(strict ? table.load_mmap(dir.file("domain.cube"), false) : table.load_slow(dir.file("domain.cube"), false));
    EXPECT_FLOAT_EQ(table.get_domain().min[0], -0.25f);
    EXPECT_FLOAT_EQ(table.get_domain().max[1], 2.0f);
    for (int x = 0; x < 256; ++x) {
      const uint8_t in[3] = {uint8_t(x), uint8_t(255 - x), uint8_t((x * 7) % 256)};
      uint8_t out[3];
      ASSERT_TRUE(table.get_mapping_8_3d(in[0], in[1], in[2], out[0], out[1], out[2]));
      for (int c = 0; c < 3; ++c) {
        // Inside the domain the lattice gives the input back; outside it, the domain's nearest end.
        const double expected = std::clamp(in[c] / 255.0, low[c], high[c]);
        if (!near_a_half_code(expected)) {
          EXPECT_EQ(out[c], code_of(expected)) << "code " << int(in[c]) << " channel " << c;
        }
      }
    }
  }
  // The next file without DOMAIN lines spans 0..1 again.
  test::write_text_file(dir.file("plain.cube"), "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
  lut table;
  ASSERT_TRUE(table.load_slow(dir.file("domain.cube"), false));
  ASSERT_TRUE(table.load_slow(dir.file("plain.cube"), false));
  EXPECT_EQ(table.get_domain(), lut_domain{});
}

TEST(lut, release_empties_the_lattice) {
  lut table;
  table.create_identity(4);
  table.release();
  EXPECT_EQ(table.get_lut_size(), 0u);
  EXPECT_TRUE(table.get_lut_data().empty());
  EXPECT_TRUE(table.get_lut_data_rgba().empty());
}

}  // namespace
}  // namespace kavo::color
