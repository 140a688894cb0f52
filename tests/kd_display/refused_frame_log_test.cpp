// A stream of frames the road does not show logs each kind once.
#include <gtest/gtest.h>

#include <string>

#include "KavoDisplayCommon/display/refused_frame_log.h"

namespace {

// The height is fixed and the signal format stays at its default, so the tests tell kinds apart by
// pixel format, byte count and width.
kavo::network::image_header frame(kavo::network::pixel_format format, uint32_t bytes_per_pixel, uint32_t width) {
  kavo::network::image_header h;
  h.pixel_format = format;
  h.bytes_per_pixel = bytes_per_pixel;
  h.width = width;
  h.height = 16;
  return h;
}

// The last two frames repeat an earlier reason text and differ from an earlier frame in one field
// each, so the reason alone cannot be what identifies a kind.
TEST(refused_frame_log, each_kind_is_reported_the_first_time_only) {
  using kavo::network::pixel_format;
  kd::refused_frame_log log;
  const auto v210 = frame(pixel_format::V210, 0, 64);
  const auto two_bytes = frame(pixel_format::RGB8U, 2, 64);
  EXPECT_TRUE(log.first_of_kind(v210, "not decoded"));
  EXPECT_FALSE(log.first_of_kind(v210, "not decoded"));
  EXPECT_TRUE(log.first_of_kind(two_bytes, "bytes"));
  EXPECT_FALSE(log.first_of_kind(v210, "not decoded")) << "a kind seen before, with another in between";
  EXPECT_TRUE(log.first_of_kind(frame(pixel_format::V210, 0, 128), "not decoded")) << "another size";
  EXPECT_TRUE(log.first_of_kind(frame(pixel_format::RGB8U, 1, 64), "bytes")) << "another byte count";
}

// Widths 1 to remembered_kinds fill the memory exactly. The next new kind clears it and is itself
// reported, so an old kind may be logged again.
TEST(refused_frame_log, a_sender_of_ever_new_kinds_cannot_grow_it_without_bound) {
  kd::refused_frame_log log;
  const auto first = frame(kavo::network::pixel_format::UYVY, 0, 1);
  EXPECT_TRUE(log.first_of_kind(first, "format"));
  for (uint32_t width = 2; width <= kd::refused_frame_log::remembered_kinds; ++width) {
    EXPECT_TRUE(log.first_of_kind(frame(kavo::network::pixel_format::UYVY, 0, width), "format"));
  }
  // A known kind must not clear the full memory, or this would return true.
  EXPECT_FALSE(log.first_of_kind(first, "format"));
  // Width 1000 has to stay above remembered_kinds to count as new here, and the expectation after
  // it relies on this call having cleared the memory.
  EXPECT_TRUE(log.first_of_kind(frame(kavo::network::pixel_format::UYVY, 0, 1000), "format"));
  EXPECT_TRUE(log.first_of_kind(first, "format")) << "forgotten once the memory started again";
}

}  // namespace
