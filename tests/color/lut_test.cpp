#include "color/lut/lut.h"

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/sanitizers.h"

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

TEST(lut, eight_bit_lookups) {
  KAVO_SKIP_UNDER_THREAD_SANITIZER();
  lut empty;
  uint8_t r = 7, g = 7, b = 7;
  EXPECT_FALSE(empty.get_mapping_8_q(1, 2, 3, r, g, b));
  EXPECT_FALSE(empty.get_mapping_8(1, 2, 3, r, g, b));
  EXPECT_FALSE(empty.get_mapping_8_3d(1, 2, 3, r, g, b));
  EXPECT_EQ(r, 7);

  lut table;
  table.create_identity(32);
  ASSERT_TRUE(table.get_mapping_8_q(0, 128, 255, r, g, b));
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 132);
  EXPECT_EQ(b, 255);
  ASSERT_TRUE(table.get_mapping_8_3d(0, 0, 0, r, g, b));
  EXPECT_EQ(r + g + b, 0);
  ASSERT_TRUE(table.get_mapping_8_3d(255, 255, 255, r, g, b));
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 255);
  EXPECT_EQ(b, 255);
  ASSERT_TRUE(table.get_mapping_8_3d(100, 50, 200, r, g, b));
  EXPECT_NEAR(r, 100, 1);
  EXPECT_NEAR(g, 50, 1);
  EXPECT_NEAR(b, 200, 1);

  // Sizes that do not divide 256 put the two-corner lookup's corners past the lattice; it must stay inside.
  for (unsigned n : {33u, 65u, 255u}) {
    lut odd;
    odd.create_identity(n);
    for (int x = 0; x < 256; x += 5) EXPECT_TRUE(odd.get_mapping_8(uint8_t(x), 255, uint8_t(255 - x), r, g, b));
  }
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
