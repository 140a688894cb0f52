// The stereo join on a started GPU system: two eyes side by side, and the reasons it refuses a pair.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KavoDisplayCommon/bridges/stereo_sbs_bridge.h"
#include "system/backends/gl_texture_limits.h"
#include "tests/kd_bridges_gl/bridge_gpu.h"

namespace {
using kavo::system::texture;
using kavo::test::bridge_gpu;

// Each texel tells where it came from: red grows with the column, green with the row, and blue and
// alpha depend on the eye's base alone. With base 0.6, column 5 of row 3 is 0.65, 0.9, 0.6, 0.4,
// so swapped eyes or shifted rows show up.
std::vector<float> eye(int width, int height, float base) {
  std::vector<float> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (const float c : {base + x * 0.01f, base + y * 0.1f, base, 1.0f - base}) pixels.push_back(c);
    }
  }
  return pixels;
}

class stereo_sbs : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gpu.start()) << "no GL 4.5 context: needs headless EGL (Mesa llvmpipe)"; }
  bridge_gpu gpu;
  // Declared after `gpu`, so it is destroyed first, while that object still exists.
  kd::StereoSbsBridge bridge;
};

TEST_F(stereo_sbs, the_left_eye_fills_the_left_half_and_the_right_eye_the_right) {
  const auto left_pixels = eye(6, 4, 0.1f), right_pixels = eye(6, 4, 0.6f);
  const texture left = bridge_gpu::upload(left_pixels, 6, 4, texture::RGBA32F);
  const texture right = bridge_gpu::upload(right_pixels, 6, 4, texture::RGBA32F);
  texture joined;
  // A stale message is planted so that the check below proves a successful join clears it.
  bridge.last_error = "from before";
  ASSERT_TRUE(gpu.in_frame([&] { joined = bridge.convert(left, right); }));
  ASSERT_TRUE(joined) << bridge.last_error;
  EXPECT_EQ(bridge.last_error, "");
  const auto desc = bridge_gpu::desc_of(joined);
  EXPECT_EQ(desc.width, 12);
  EXPECT_EQ(desc.height, 4);
  EXPECT_EQ(desc.pixel_format, texture::RGBA32F);
  const auto out = bridge_gpu::read<float>(joined, GL_RGBA, GL_FLOAT, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 12; ++x) {
      // Columns 0 to 5 come from the left eye and 6 to 11 from the right, where x % 6 is the
      // column within the eye: output column 8 is column 2 of the right eye.
      const auto& source = x < 6 ? left_pixels : right_pixels;
      for (int c = 0; c < 4; ++c) {
        ASSERT_NEAR(out[(static_cast<size_t>(y) * 12 + x) * 4 + c], source[(static_cast<size_t>(y) * 6 + x % 6) * 4 + c], 1e-5)
            << x << ", " << y << ", channel " << c;
      }
    }
  }
  for (const texture t : {joined, left, right}) bridge_gpu::release(t);
}

TEST_F(stereo_sbs, a_pair_it_cannot_join_names_the_reason) {
  // Eyes that fit the GPU's textures each, but not side by side.
  const int32_t wide = kavo::system::read_gl_texture_limits().max_2d / 2 + 1;
  const texture wide_left = bridge_gpu::upload(eye(wide, 1, 0.1f), wide, 1, texture::RGBA32F);
  const texture wide_right = bridge_gpu::upload(eye(wide, 1, 0.6f), wide, 1, texture::RGBA32F);
  ASSERT_TRUE(wide_left && wide_right);
  const texture left = bridge_gpu::upload(eye(6, 4, 0.1f), 6, 4, texture::RGBA32F);
  const texture shorter = bridge_gpu::upload(eye(6, 3, 0.1f), 6, 3, texture::RGBA32F);
  const texture narrower = bridge_gpu::upload(eye(5, 4, 0.1f), 5, 4, texture::RGBA32F);
  const texture released = bridge_gpu::upload(eye(6, 4, 0.1f), 6, 4, texture::RGBA32F);
  bridge_gpu::release(released);
  struct refusal {
    texture left, right;
    const char* reason;
  };
  // The empty handle is tried on both sides, and the size check once with a differing height and
  // once with a differing width.
  const refusal refusals[] = {
      {texture{}, left, "Invalid stereo eye texture"},
      {left, texture{}, "Invalid stereo eye texture"},
      {left, released, "Stereo eye texture became invalid"},
      {left, shorter, "Stereo eye dimensions do not match"},
      {narrower, left, "Stereo eye dimensions do not match"},
      {wide_left, wide_right, "No side-by-side texture"},
  };
  ASSERT_TRUE(gpu.in_frame([&] {
    for (const refusal& r : refusals) {
      EXPECT_FALSE(bridge.convert(r.left, r.right)) << r.reason;
      // The whole text must match. The bridge is shared by all the cases, so a message left over
      // from the case before shows wherever the reason changes.
      EXPECT_EQ(bridge.last_error, r.reason);
    }
  }));
  // The pair that is too wide has to be refused without leaving a GL error behind, as asking GL
  // for an oversized texture would.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // `released` is missing here because its texture was given back above.
  for (const texture t : {left, shorter, narrower, wide_left, wide_right}) bridge_gpu::release(t);
}

}  // namespace
