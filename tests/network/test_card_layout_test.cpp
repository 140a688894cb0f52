// The patch card's layout at the sizes a host renders: every patch inside the image, apart from the
// others, the grid covering most of the picture, and no patch matched by what lies at its place when
// the picture is turned upside down or mirrored, so a screenshot of a flipped picture fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "tools/frame_link/test_card.h"

namespace {
using kavo::tools::card_patch;

std::array<uint16_t, 3> code_of(const card_patch& patch) { return {patch.code[0], patch.code[1], patch.code[2]}; }

// The code the card shows at (x, y).
std::array<uint16_t, 3> card_code_at(const std::vector<card_patch>& patches, int x, int y) {
  for (const auto& p : patches)
    if (x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height) return code_of(p);
  const auto* b = kavo::tools::test_card_background;
  return {b[0], b[1], b[2]};
}

bool overlap(const card_patch& a, const card_patch& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

struct card_size {
  int width;
  int height;
};

class test_card_layout : public ::testing::TestWithParam<card_size> {};

TEST_P(test_card_layout, patches_fill_the_image_apart_and_catch_a_flip) {
  const auto [width, height] = GetParam();
  const auto patches = kavo::tools::test_card_patches(width, height);
  ASSERT_EQ(patches.size(), static_cast<size_t>(kavo::tools::test_card_columns * kavo::tools::test_card_rows));
  long long covered = 0;
  std::set<std::array<uint16_t, 3>> codes;
  for (size_t i = 0; i < patches.size(); ++i) {
    const auto& p = patches[i];
    SCOPED_TRACE("patch " + std::to_string(i));
    EXPECT_GE(p.x, 0);
    EXPECT_GE(p.y, 0);
    EXPECT_GE(p.width, 1);
    EXPECT_GE(p.height, 1);
    EXPECT_LE(p.x + p.width, width);
    EXPECT_LE(p.y + p.height, height);
    for (const uint16_t c : p.code) EXPECT_LE(c, 1023);
    for (size_t j = i + 1; j < patches.size(); ++j) EXPECT_FALSE(overlap(p, patches[j])) << "and patch " << j;
    covered += static_cast<long long>(p.width) * p.height;
    codes.insert(code_of(p));
    // What a picture turned upside down, or mirrored, shows at this patch's centre.
    const int cx = p.x + p.width / 2, cy = p.y + p.height / 2;
    EXPECT_NE(card_code_at(patches, cx, height - 1 - cy), code_of(p)) << "upside down";
    EXPECT_NE(card_code_at(patches, width - 1 - cx, cy), code_of(p)) << "mirrored";
  }
  EXPECT_EQ(codes.size(), patches.size()) << "every patch its own code";
  const auto* b = kavo::tools::test_card_background;
  EXPECT_EQ(codes.count({b[0], b[1], b[2]}), 0u) << "no patch in the background's code";
  // The patches, not the background, make the picture.
  if (std::min(width, height) >= 64) {
    EXPECT_GE(covered * 4, 3LL * width * height);
  }
}

INSTANTIATE_TEST_SUITE_P(sizes, test_card_layout,
                         ::testing::Values(card_size{1920, 1080}, card_size{3840, 2160}, card_size{1280, 720},
                                           card_size{720, 576}, card_size{1081, 1919}, card_size{33, 17},
                                           card_size{4, 4}),
                         [](const auto& size_info) {
                           return std::to_string(size_info.param.width) + "x" + std::to_string(size_info.param.height);
                         });

TEST(test_card_layout, an_image_without_a_pixel_for_every_patch_gets_none) {
  for (const card_size size : {card_size{3, 100}, card_size{100, 3}, card_size{0, 0}, card_size{-4, 8}})
    EXPECT_TRUE(kavo::tools::test_card_patches(size.width, size.height).empty()) << size.width << "x" << size.height;
}

}  // namespace
