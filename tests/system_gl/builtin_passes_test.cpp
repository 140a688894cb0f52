// The render system's ready-made passes on the 64x36 test card, each against a CPU version of the
// same formulas: convert (turns, flips, letterbox, range), downsample (six filters, one- and two-pass
// Lanczos), Gaussian blur, and the LUT passes with the program chosen by the LUT texture.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "system/gpu/render_system.h"
#include "system/passes/builtin_pass_descs.h"
#include "tests/system_gl/builtin_pass_services.h"
#include "tests/system_gl/pass_reference.h"

namespace {
using namespace kavo::system;
using kavo::test::builtin_pass_services;
using kavo::test::image;

// Largest accepted absolute difference per channel. Targets are RGBA32F, so no rounding to 8 bits
// has to be allowed for; one 8-bit step would be about 0.0039.
constexpr float tolerance = 1e-3f;

// One convert run. The settings drive both the pass and the CPU reference, unless reference names
// other settings for the CPU side. That pointer is not owned, so what it points to must outlive
// the case.
struct convert_case {
  const char* name;
  kavo::test::convert_reference settings;
  uint32_t rotation;
  int width;  // 0: the pass picks the size
  int height;
  int expected_width;
  int expected_height;
  const kavo::test::convert_reference* reference = nullptr;  // null: the settings themselves
};

convert_pass_desc convert_desc(const convert_case& c, texture source, texture destination) {
  convert_pass_desc desc;
  desc.flip_x = c.settings.flip_x;
  desc.flip_y = c.settings.flip_y;
  desc.flip_rgb = c.settings.flip_rgb;
  desc.clamp_rgb = c.settings.clamp_rgb;
  desc.scale_to_range = c.settings.scale_to_range;
  for (int i = 0; i < 2; ++i) {
    desc.clamp_range[i] = c.settings.clamp_range[i];
    desc.image_aspect_ratio[i] = c.settings.image_aspect[i];
    desc.render_aspect_ratio[i] = c.settings.render_aspect[i];
  }
  // The turn comes from c.rotation, not from settings.rotate_cw or rotate_ccw, which steer only
  // the CPU reference. A case has to set both to the same turn, or the two sides compare different
  // pictures.
  desc.rotation = c.rotation;
  desc.source = source;
  desc.destination = destination;
  desc.width = c.width;
  desc.height = c.height;
  desc.name = c.name;
  return desc;
}

// Each case draws the card into a fresh target, reads it back and compares it with the CPU picture
// of the same size.
TEST(builtin_passes, convert_turns_flips_fits_and_rescales_the_test_card_as_the_cpu_does) {
  // Its destructor reports every logged line containing "GL debug" as a failure, so this test can
  // still fail after its last expectation.
  builtin_pass_services gpu;
  // The renderer and resource pointers stay null until start() succeeds, so nothing below may run
  // without it.
  ASSERT_TRUE(gpu.start());
  const image card = kavo::test::test_card();
  const texture source = kavo::test::float_texture(card.pixels, card.width, card.height, true);
  ASSERT_TRUE(source);

  kavo::test::convert_reference clockwise;
  clockwise.rotate_cw = true;
  kavo::test::convert_reference counter_clockwise_mirrored;
  counter_clockwise_mirrored.rotate_ccw = true;
  counter_clockwise_mirrored.flip_x = true;
  // A 16:9 picture in a 4:3 frame fills (4/3) / (16/9) = 0.75 of the height: 36 of the 48 rows.
  // The pillarbox below is the same ratio turned sideways, 48 of 64 columns.
  kavo::test::convert_reference letterbox;
  letterbox.image_aspect[0] = 16;
  letterbox.image_aspect[1] = 9;
  letterbox.render_aspect[0] = 4;
  letterbox.render_aspect[1] = 3;
  kavo::test::convert_reference pillarbox;
  pillarbox.image_aspect[0] = 4;
  pillarbox.image_aspect[1] = 3;
  pillarbox.render_aspect[0] = 16;
  pillarbox.render_aspect[1] = 9;
  kavo::test::convert_reference video_range;
  video_range.flip_y = true;
  video_range.flip_rgb = true;
  video_range.clamp_rgb = true;
  video_range.scale_to_range = true;
  // These bounds are 16/256 and 235/256, both exact in a float, so the CPU and the shader start
  // from identical values.
  video_range.clamp_range[0] = 0.0625f;
  video_range.clamp_range[1] = 0.91796875f;
  // One ratio of 0 would divide by zero: the picture is drawn unfitted.
  kavo::test::convert_reference half_aspect = letterbox;
  // Only one of the four values is cleared; the image ratio stays 16:9. The expected picture comes
  // from default settings, which do no fitting.
  half_aspect.render_aspect[0] = 0;
  kavo::test::convert_reference half_aspect_reference;

  // A quarter turn of the 64x36 card swaps its sides, hence 36x64 for the first two cases. Where
  // width and height are 0, the expected size is what the pass has to pick by itself.
  const convert_case cases[] = {
      {"clockwise, own size", clockwise, convert_pass_desc::rotate_clockwise, 0, 0, 36, 64},
      {"counter-clockwise, mirrored", counter_clockwise_mirrored, convert_pass_desc::rotate_counter_clockwise, 0, 0, 36, 64},
      {"letterbox 16:9 in 4:3", letterbox, 0, 64, 48, 64, 48},
      {"pillarbox 4:3 in 16:9", pillarbox, 0, 64, 36, 64, 36},
      {"upside down, red and blue swapped, video range", video_range, 0, 0, 0, 64, 36},
      {"an aspect value of 0", half_aspect, 0, 64, 48, 64, 48, &half_aspect_reference},
  };
  for (const convert_case& c : cases) {
    SCOPED_TRACE(c.name);
    const texture destination = kavo::test::float_target(c.expected_width, c.expected_height);
    ASSERT_TRUE(destination);
    // The lambda may capture by reference because run_pass calls it before returning, then drops
    // it and runs four more frames. The texture is read only after that.
    ASSERT_TRUE(gpu.run_pass([&] { gpu.renderer->convert_pass(convert_desc(c, source, destination)); }));
    const auto got = kavo::test::read_pixels(destination, c.expected_width, c.expected_height);
    const kavo::test::convert_reference& settings = c.reference != nullptr ? *c.reference : c.settings;
    const image expected = kavo::test::convert(card, settings, c.expected_width, c.expected_height);
    EXPECT_LT(kavo::test::max_difference(expected, got, true), tolerance);
    gpu.resources->release(destination);
  }
  gpu.resources->release(source);
}

// This test checks known pixels directly, without the CPU version of the formulas, so an error
// shared by both sides would still show here.
TEST(builtin_passes, convert_letterbox_bars_are_opaque_black_and_row_0_stays_row_0) {
  builtin_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  const image card = kavo::test::test_card();
  const texture source = kavo::test::float_texture(card.pixels, card.width, card.height, true);
  const texture destination = kavo::test::float_target(64, 48);
  convert_pass_desc desc;
  desc.source = source;
  desc.destination = destination;
  desc.width = 64;
  desc.height = 48;
  desc.image_aspect_ratio[0] = 16;
  desc.image_aspect_ratio[1] = 9;
  desc.render_aspect_ratio[0] = 4;
  desc.render_aspect_ratio[1] = 3;
  ASSERT_TRUE(gpu.run_pass([&] { gpu.renderer->convert_pass(desc); }));
  const auto got = kavo::test::read_pixels(destination, 64, 48);
  // v = (v - 0.5) / 0.75 + 0.5 leaves the top and bottom eighths (6 rows each) outside the picture.
  for (int y : {0, 5, 42, 47}) {
    // Steps of 9 reach 0 and 63, so both ends of each row are tested. Rows 0 and 5 are the outer
    // and inner edge of the top bar, 42 and 47 those of the bottom bar.
    for (int x = 0; x < 64; x += 9) {
      const float* p = &got[4 * (y * 64 + x)];
      // The comparison is exact because bars are a constant colour, not a filtered sample.
      EXPECT_EQ(p[0], 0.0f) << x << "," << y;
      EXPECT_EQ(p[3], 1.0f) << x << "," << y;
    }
  }
  // The first picture row shows the card's top: green is lowest there.
  const float top_green = got[4 * (6 * 64 + 32) + 1];
  // The picture fills rows 6 to 41, so 41 is its last row. A vertical flip would swap the two
  // greens and break both limits below.
  const float bottom_green = got[4 * (41 * 64 + 32) + 1];
  EXPECT_LT(top_green, 0.15f);
  EXPECT_GT(bottom_green, 0.85f);
  gpu.resources->release(source);
  gpu.resources->release(destination);
}

// Nearest sampling at a coordinate that lands exactly on a texel edge may take either neighbour.
float nearest_difference(const image& card, const std::vector<float>& got, int width, int height) {
  // Returns the worst pixel, where each pixel is scored by its best matching candidate texel.
  float worst = 0.0f;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Pixel centre in card texels. From 64 to 40 columns, x = 2 gives 2.5 x 1.6 = 4.0, exactly
      // on the edge between texels 3 and 4.
      const float cu = (x + 0.5f) / width * card.width;
      const float cv = (y + 0.5f) / height * card.height;
      float best = 1e30f;
      // Nudging both ways yields both neighbours on an edge; elsewhere the four lookups normally
      // land on the same texel, so the check stays strict there.
      for (float du : {-1e-3f, 1e-3f}) {
        for (float dv : {-1e-3f, 1e-3f}) {
          const auto texel = card.texel(static_cast<int>(std::floor(cu + du)), static_cast<int>(std::floor(cv + dv)));
          float d = 0.0f;
          // A candidate's score is its largest error in red, green or blue; alpha is not compared.
          for (int c = 0; c < 3; ++c) d = std::max(d, std::fabs(texel[c] - got[4 * (y * width + x) + c]));
          best = std::min(best, d);
        }
      }
      worst = std::max(worst, best);
    }
  }
  return worst;
}

TEST(builtin_passes, downsample_with_every_filter_matches_the_cpu_kernels) {
  builtin_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  const image card = kavo::test::test_card();
  const texture source = kavo::test::float_texture(card.pixels, card.width, card.height, true);
  ASSERT_TRUE(source);
  // The filter is a plain number so that a case can pass one that names no filter.
  struct filter_case {
    int filter;
    int width;
    int height;
  };
  // 40x24 is a ratio of 1.6 and 1.5: one pass for every filter. 25x16 (ratios 2.56 and 2.25) sends
  // Lanczos through the two separable passes. Its tap count (from 3 x ratio) and its edge test (a tap
  // at exactly 0 is kept) jump at whole numbers, so the sizes keep both away from them; 7 is no filter
  // and samples bilinearly.
  const filter_case cases[] = {{0, 40, 24}, {1, 40, 24}, {2, 40, 24}, {3, 40, 24}, {4, 40, 24},
                               {5, 40, 24}, {7, 40, 24}, {3, 25, 16}, {2, 25, 16}};
  for (const filter_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "filter " << c.filter << " to " << c.width << "x" << c.height);
    // Only the destination carries the output size here; the desc is given none.
    const texture destination = kavo::test::float_target(c.width, c.height);
    downsample_pass_desc desc;
    desc.source = source;
    desc.destination = destination;
    desc.filter_type = c.filter;
    ASSERT_TRUE(gpu.run_pass([&] { gpu.renderer->downsample_pass(desc); }));
    const auto got = kavo::test::read_pixels(destination, c.width, c.height);
    if (c.filter == 0) {
      EXPECT_LT(nearest_difference(card, got, c.width, c.height), tolerance);
    } else {
      // This has to repeat the pass's own choice, since the two routes have different references.
      // 25 x 2 = 50 is below 64 and takes two passes, 40 x 2 = 80 does not. Filter 2 at 25x16
      // stays on the single-pass reference.
      const bool two_pass = c.filter == 3 && c.width * 2 < card.width;
      if (two_pass) {
        EXPECT_LT(kavo::test::max_difference(kavo::test::lanczos_two_pass(card, c.width, c.height), got), tolerance);
      } else {
        EXPECT_LT(kavo::test::edge_tolerant_difference(card, c.filter, c.width, c.height, got), tolerance);
      }
    }
    gpu.resources->release(destination);
  }
  gpu.resources->release(source);
}

TEST(builtin_passes, the_two_pass_lanczos_intermediate_goes_back_to_the_pool) {
  builtin_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  const image card = kavo::test::test_card();
  const texture source = kavo::test::float_texture(card.pixels, card.width, card.height, true);
  // 24 x 2 = 48 is below the card's 64 columns, so Lanczos needs its intermediate texture.
  const texture destination = kavo::test::float_target(24, 15);
  downsample_pass_desc desc;
  desc.source = source;
  desc.destination = destination;
  desc.filter_type = downsample_pass_desc::lanczos3;
  ASSERT_TRUE(gpu.run_pass([&] { gpu.renderer->downsample_pass(desc); }));
  // The one pooled texture is the intermediate; source and destination come from the resource
  // system. The extra frames in run_pass let its deferred release land, so it is free again before
  // the second run.
  EXPECT_EQ(gpu.pool->total_count.load(), 1u);
  ASSERT_TRUE(gpu.run_pass([&] { gpu.renderer->downsample_pass(desc); }));
  EXPECT_EQ(gpu.pool->total_count.load(), 1u) << "the second pass reuses the pooled intermediate";
  gpu.resources->release(source);
  gpu.resources->release(destination);
}

TEST(builtin_passes, nonlinear_filtering_of_hard_edges_stays_finite) {
  builtin_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  const image board = kavo::test::checkerboard(32, 32, 4);
  const texture source = kavo::test::float_texture(board.pixels, 32, 32, true);
  const texture destination = kavo::test::float_target(24, 24);
  downsample_pass_desc desc;
  desc.source = source;
  desc.destination = destination;
  desc.filter_type = downsample_pass_desc::NonlinearFiltering;
  ASSERT_TRUE(gpu.run_pass([&] { gpu.renderer->downsample_pass(desc); }));
  const auto got = kavo::test::read_pixels(destination, 24, 24);
  // Finiteness is checked first because a NaN compares false with everything and can slip through
  // a maximum.
  for (const float v : got) ASSERT_TRUE(std::isfinite(v));
  EXPECT_LT(kavo::test::max_difference(kavo::test::downsample(board, 5, 24, 24), got), tolerance);
  gpu.resources->release(source);
  gpu.resources->release(destination);
}

TEST(builtin_passes, gaussian_blur_matches_the_cpu_and_a_width_of_0_or_less_copies) {
  builtin_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  const image card = kavo::test::test_card();
  const texture source = kavo::test::float_texture(card.pixels, card.width, card.height, true);
  // The expected values are what the CPU blur is given, so a row can say that a degenerate sigma
  // must act like another blur.
  struct blur_case {
    int radius;
    float sigma;
    int width;
    int height;
    int expected_radius;  // what the blur must equal
    float expected_sigma;
  };
  // The first three rows expect their own settings. A sigma of 0, -2 or NaN must instead equal a
  // blur of radius 0, even though the radius asked for is 3. Sizes other than 64x36 make the pass
  // resize as well.
  const blur_case cases[] = {
      {4, 1.5f, 64, 36, 4, 1.5f}, {6, 3.0f, 48, 30, 6, 3.0f}, {0, 1.0f, 40, 24, 0, 1.0f},
      {3, 0.0f, 64, 36, 0, 1.0f}, {3, -2.0f, 40, 24, 0, 1.0f}, {3, NAN, 40, 24, 0, 1.0f},
  };
  for (const blur_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "radius " << c.radius << " sigma " << c.sigma << " to " << c.width << "x" << c.height);
    const texture destination = kavo::test::float_target(c.width, c.height);
    gaussian_blur_pass_desc desc;
    desc.source = source;
    desc.destination = destination;
    desc.radius = c.radius;
    desc.sigma = c.sigma;
    ASSERT_TRUE(gpu.run_pass([&] { gpu.renderer->gaussian_blur_pass(desc); }));
    const auto got = kavo::test::read_pixels(destination, c.width, c.height);
    for (const float v : got) ASSERT_TRUE(std::isfinite(v));
    const image expected = kavo::test::gaussian_blur(card, c.expected_radius, c.expected_sigma, c.width, c.height);
    EXPECT_LT(kavo::test::max_difference(expected, got), tolerance);
    gpu.resources->release(destination);
  }
  gpu.resources->release(source);
}

TEST(builtin_passes, passes_with_a_dead_texture_are_skipped_with_a_log_line) {
  builtin_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  const image card = kavo::test::test_card();
  const texture live = kavo::test::float_texture(card.pixels, card.width, card.height, true);
  // Created and then released, so the handle was once valid and is now stale, which differs from
  // an empty handle.
  const texture dead = kavo::test::float_texture(card.pixels, card.width, card.height, true);
  gpu.resources->release(dead);
  // 0.25 is exact in a float and the target stores 32-bit floats, so the readback can be compared
  // for equality.
  const std::vector<float> marker(64 * 36 * 4, 0.25f);
  const texture destination = kavo::test::float_texture(marker, 64, 36, false, true);
  ASSERT_TRUE(destination);

  struct dead_case {
    const char* method;
    std::function<void()> pass;
  };
  const dead_case cases[] = {
      {"render_system::convert_pass", [&] {
         convert_pass_desc desc;
         desc.source = dead;
         desc.destination = destination;
         gpu.renderer->convert_pass(desc);
       }},
      {"render_system::downsample_pass", [&] {
         // Here the destination is the dead one and the source is live; the other cases have a
         // dead input.
         downsample_pass_desc desc;
         desc.source = live;
         desc.destination = dead;
         gpu.renderer->downsample_pass(desc);
       }},
      {"render_system::gaussian_blur_pass", [&] {
         gaussian_blur_pass_desc desc;
         desc.source = dead;
         desc.destination = destination;
         gpu.renderer->gaussian_blur_pass(desc);
       }},
      {"render_system::render_lut_pass", [&] {
         // The image and destination are live, so the LUT alone has to stop the pass.
         render_lut_pass_desc desc;
         desc.lut_texture = dead;
         desc.image = live;
         desc.destination = destination;
         gpu.renderer->render_lut_pass(desc);
       }},
  };
  for (const dead_case& c : cases) {
    SCOPED_TRACE(c.method);
    // A new capture for each case keeps lines from earlier cases out of the count.
    kavo::test::log_capture log;
    // The skipped pass must not fail the frame. It is called in one frame only, which is why
    // exactly one line is expected.
    ASSERT_TRUE(gpu.run_pass(c.pass));
    EXPECT_EQ(log.count(std::string(c.method) + ": dead"), 1u) << log.text();
    const auto got = kavo::test::read_pixels(destination, 64, 36);
    // The destination is shared by all cases and not refilled, so the marker has to survive each
    // of them.
    EXPECT_EQ(got, marker);
  }
  // The dead texture was already released above, so only these two are left.
  gpu.resources->release(live);
  gpu.resources->release(destination);
}

}  // namespace
