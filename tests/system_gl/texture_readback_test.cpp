// The in-frame texture readback on GL: the current buffer's pixels arrive three frames after the
// request in the caller's range; short destinations, requests outside a frame and stale textures are
// refused without handing over garbage.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "system/backends/gl_copies.h"
#include "system/copies/texture_readback.h"
#include "system/resources/texture_pool.h"
#include "tests/support/log_capture.h"
#include "tests/system_gl/gl_resource_services.h"

namespace {
using namespace kavo::system;
using kavo::test::gl_resource_services;

// Half floats of 0.5, 0.25, 1 and 1.
constexpr uint16_t half_pixel[4] = {0x3800, 0x3400, 0x3C00, 0x3C00};

// Requests are made from the harness's draw callback at a chosen frame number, while the test body
// runs frames by count and checks when the callback fires and what it hands over. The callbacks
// capture their target by reference, because the texture can be made only after start has brought
// up the resources. The descriptor built here only points into `pixels`, so that vector has to
// stay alive while the descriptor is in use.
texture_desc rgba16f(int width, int height, std::vector<uint16_t>& pixels, bool double_buffered) {
  texture_desc desc;
  desc.width = width;
  desc.height = height;
  desc.pixel_format = texture::RGBA16F;
  desc.double_buffered = double_buffered;
  desc.data = {pixels.data(), pixels.size() * sizeof(uint16_t)};
  return desc;
}

// Repeats the four channel values over the image, so 8 by 4 texels give 128 values. The cast
// widens the product before it is formed, which keeps large sizes from overflowing int.
std::vector<uint16_t> filled(int width, int height, const uint16_t (&pixel)[4]) {
  std::vector<uint16_t> pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = pixel[i % 4];
  return pixels;
}

struct readback_result {
  std::optional<uint64_t> frame;
  range received;
};

TEST(texture_readback, a_1080p_half_float_texture_arrives_three_frames_later_in_the_callers_range) {
  gl_resource_services services;
  std::vector<uint16_t> out(1920 * 1080 * 4, 0);
  texture target;
  readback_result result;
  bool requested = false;
  frame_harness_desc desc;
  desc.draw = [&](uint64_t frame) {
    if (frame != 5) return;
    requested = download_texture_data(target, {out.data(), out.size() * sizeof(uint16_t)}, [&](range r) {
      result.frame = services.harness.frame_number;
      result.received = r;
    });
  };
  ASSERT_TRUE(services.start(std::move(desc)));
  std::vector<uint16_t> pixels = filled(1920, 1080, half_pixel);
  target = services.resources->new_texture(rgba16f(1920, 1080, pixels, false));
  ASSERT_TRUE(target);
  // The request goes out in frame 5, so seven frames must leave the callback uncalled and the
  // eighth must bring it.
  ASSERT_TRUE(run_harness_frames(services.harness, 7));
  EXPECT_TRUE(requested);
  EXPECT_FALSE(result.frame.has_value()) << "not before the third frame after the request";
  ASSERT_TRUE(run_harness_frame(services.harness));
  ASSERT_TRUE(result.frame.has_value());
  EXPECT_EQ(*result.frame, 8u);
  EXPECT_EQ(result.received.data, out.data());
  // 1920 * 1080 texels with four channels of two bytes each.
  EXPECT_EQ(result.received.size, 16'588'800u);
  EXPECT_EQ(out, pixels);
}

TEST(texture_readback, reads_the_current_buffer_of_a_double_buffered_texture) {
  gl_resource_services services;
  std::vector<uint16_t> out(8 * 4 * 4, 0);
  texture target;
  bool delivered = false;
  frame_harness_desc desc;
  desc.draw = [&](uint64_t frame) {
    if (frame == 1) download_texture_data(target, {out.data(), out.size() * 2}, [&](range) { delivered = true; });
  };
  ASSERT_TRUE(services.start(std::move(desc)));
  std::vector<uint16_t> first = filled(8, 4, half_pixel);
  const uint16_t other[4] = {0x3C00, 0x0000, 0x3800, 0x3C00};
  std::vector<uint16_t> second = filled(8, 4, other);
  target = services.resources->new_texture(rgba16f(8, 4, first, true));
  // The update leaves buffer 1 current, so a readback that took buffer 0 regardless would not
  // deliver `second`.
  services.resources->update_texture(target, rgba16f(8, 4, second, true));
  ASSERT_EQ(services.resources->resolve(target)->current_buffer, 1u);
  ASSERT_TRUE(run_harness_frames(services.harness, 4));
  ASSERT_TRUE(delivered);
  EXPECT_EQ(out, second);
}

TEST(texture_readback, refuses_short_destinations_stale_textures_and_reads_outside_a_frame) {
  gl_resource_services services;
  std::vector<uint16_t> pixels = filled(8, 4, half_pixel);
  std::vector<uint16_t> out(pixels.size(), 0xABCD);
  texture target;
  int short_calls = 0;
  // Starts as true, so the false expected later proves that the draw callback ran and was refused.
  bool short_result = true;
  frame_harness_desc desc;
  desc.draw = [&](uint64_t frame) {
    if (frame != 1) return;
    // The image needs 8 * 4 * 4 values of two bytes, 256 in all, and the range offers 255. This
    // refusal shows in the return value alone: the callback is not called.
    short_result = download_texture_data(target, {out.data(), out.size() * 2 - 1}, [&](range) { ++short_calls; });
  };
  ASSERT_TRUE(services.start(std::move(desc)));
  target = services.resources->new_texture(rgba16f(8, 4, pixels, false));
  kavo::test::log_capture log;

  std::optional<range> outside;
  // Unlike the short destination, a request outside a frame does run its callback, before the call
  // returns and with an empty range.
  EXPECT_FALSE(download_texture_data(target, {out.data(), out.size() * 2}, [&](range r) { outside = r; }));
  ASSERT_TRUE(outside.has_value()) << "told at once that nothing was read";
  EXPECT_EQ(outside->data, nullptr);
  EXPECT_EQ(outside->size, 0u);

  // A readback accepted in frame 1 would arrive in frame 4, so five frames are enough to catch a
  // callback that should not come.
  ASSERT_TRUE(run_harness_frames(services.harness, 5));
  EXPECT_FALSE(short_result);
  EXPECT_EQ(short_calls, 0);
  EXPECT_TRUE(log.contains("destination of 255 bytes"));
  EXPECT_EQ(out, std::vector<uint16_t>(pixels.size(), 0xABCD)) << "nothing written into a refused range";

  services.resources->release(target);
  EXPECT_FALSE(download_texture_data(target, {out.data(), out.size() * 2}, {}));
}

TEST(texture_readback, the_async_texture_lookup_prefers_a_pooled_texture) {
  gl_resource_services services;
  ASSERT_TRUE(services.start());
  texture_desc desc;
  desc.width = 16;
  desc.height = 16;
  desc.pixel_format = texture::RGBA8;
  // Starts as true, so the call itself has to clear it.
  bool pending = true;
  const texture made = get_texture_async_backend(texture_pool::ptr, desc, &pending);
  ASSERT_TRUE(made);
  EXPECT_FALSE(pending);
  texture_desc stored;
  ASSERT_TRUE(services.resources->get_texture_desc(made, stored));
  EXPECT_NE(stored.flags & texture_flag_pooled, 0u) << "goes to the pool on its last release";
  services.resources->release(made);
  // Getting the same handle again shows that the release above put the texture into the pool
  // instead of destroying it.
  EXPECT_EQ(get_texture_async_backend(texture_pool::ptr, desc, nullptr), made);
}

}  // namespace
