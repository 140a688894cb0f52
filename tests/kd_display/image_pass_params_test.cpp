// The image pass's uniform block: the gamma the program can raise to, the mask's corners in the
// frame's texture coordinates whatever the window's size, and the user LUT's domain.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KavoDisplayCommon/display/frame_display_params.h"

namespace {

TEST(image_pass_params, a_gamma_below_the_smallest_usable_one_counts_as_it) {
  struct row {
    float gamma, expected;
  };
  const row rows[] = {{2.0f, 2.0f},   {1.0f, 1.0f},   {0.01f, 0.01f}, {0.005f, 0.01f},
                      {0.0f, 0.01f},  {-3.0f, 0.01f}, {std::numeric_limits<float>::quiet_NaN(), 0.01f}};
  for (const row& r : rows) {
    kd::image_pass_settings settings;
    settings.gamma = r.gamma;
    EXPECT_EQ(kd::make_image_pass_params(settings, 8, 8, std::nullopt, 8, 8).gamma, r.expected) << r.gamma;
  }
}

TEST(image_pass_params, the_mask_applies_only_during_a_drag_in_the_fitted_pictures_coordinates) {
  kd::image_pass_settings settings;
  settings.mask_opacity = 0.75f;
  settings.mode = 3;
  settings.use_lut = true;
  const kd::image_pass_params idle = kd::make_image_pass_params(settings, 1920, 1080, std::nullopt, 1000, 1000);
  EXPECT_EQ(idle.use_mask, 0);
  EXPECT_EQ(idle.mask_opacity, 0.0f) << "the opacity belongs to a drag under way";
  EXPECT_EQ(idle.mode, 3);
  EXPECT_EQ(idle.use_lut, 1);
  EXPECT_EQ(idle.image_size[0], 1920.0f);
  EXPECT_EQ(idle.image_size[1], 1080.0f);

  // 1920 x 1080 in 1000 x 1000 sits at (0, 218.75), 1000 x 562.5; the drag goes right and up.
  const kd::mask_drag drag{{250.0f, 500.0f}, {750.0f, 218.75f}};
  const kd::image_pass_params dragging = kd::make_image_pass_params(settings, 1920, 1080, drag, 1000, 1000);
  EXPECT_EQ(dragging.use_mask, 1);
  EXPECT_EQ(dragging.mask_opacity, 0.75f);
  EXPECT_FLOAT_EQ(dragging.mask_a[0], 0.25f);
  EXPECT_FLOAT_EQ(dragging.mask_a[1], 0.5f);
  EXPECT_FLOAT_EQ(dragging.mask_b[0], 0.75f);
  EXPECT_FLOAT_EQ(dragging.mask_b[1], 0.0f);
}

// The shader's place on the lattice is (colour - min) * scale: the 0..1 domain must leave the colour
// untouched (min 0, scale exactly 1), and a domain no lookup can use falls back to it.
TEST(image_pass_params, the_lut_domain_becomes_its_minimum_and_the_inverse_of_its_span) {
  const float inf = std::numeric_limits<float>::infinity();
  struct row {
    const char* what;
    kavo::color::lut_domain domain;
    float min[3], scale[3];
  };
  const row rows[] = {
      {"0..1", {}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
      {"-0.25..1.25", {{-0.25f, -0.25f, -0.25f}, {1.25f, 1.25f, 1.25f}}, {-0.25f, -0.25f, -0.25f},
       {1.0f / 1.5f, 1.0f / 1.5f, 1.0f / 1.5f}},
      {"per channel", {{-0.5f, 0.0f, 0.2f}, {1.0f, 2.0f, 0.7f}}, {-0.5f, 0.0f, 0.2f}, {1.0f / 1.5f, 0.5f, 2.0f}},
      {"empty", {{0.0f, 0.5f, 0.0f}, {1.0f, 0.5f, 1.0f}}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
      {"not finite", {{0.0f, 0.0f, -inf}, {1.0f, 1.0f, 1.0f}}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
  };
  for (const row& r : rows) {
    kd::image_pass_settings settings;
    settings.use_lut = true;
    settings.lut_domain = r.domain;
    const kd::image_pass_params params = kd::make_image_pass_params(settings, 8, 8, std::nullopt, 8, 8);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(params.lut_domain_min[c], r.min[c]) << r.what << ", channel " << c;
      if (r.scale[c] == 1.0f) {
        EXPECT_EQ(params.lut_domain_scale[c], 1.0f) << r.what << ", channel " << c << ": exactly, not nearly";
      } else {
        EXPECT_FLOAT_EQ(params.lut_domain_scale[c], r.scale[c]) << r.what << ", channel " << c;
      }
    }
  }
}

}  // namespace
