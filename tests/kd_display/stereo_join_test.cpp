// The meeting of a stereo frame's two uploads: the side-by-side header and the second eye finishing.
#include <gtest/gtest.h>

#include "KavoDisplayCommon/display/stereo_join.h"

namespace {

using kavo::network::frame_flags;
using kavo::network::to_bits;
using kavo::system::texture;

// The second flag is there to show that flags unrelated to the eye survive the join.
kavo::network::image_header eye(uint32_t width, uint32_t height, frame_flags side) {
  kavo::network::image_header h;
  h.width = width;
  h.height = height;
  h.pair_id = 7;
  h.time = 12.0;
  h.flags = to_bits(side) | to_bits(frame_flags::flip_rgb);
  h.pixel_format = kavo::network::pixel_format::BGRA_2_10_10_10;
  return h;
}

// The heights differ so that the result reveals which eye it came from. The left header already
// carries stereo_sbs, so the join must set that bit rather than toggle it, and it must clear
// stereo_left.
TEST(stereo_join, the_joined_header_is_the_left_eyes_as_wide_as_both_and_side_by_side) {
  kavo::network::image_header left = eye(640, 360, frame_flags::stereo_left);
  left.flags |= to_bits(frame_flags::stereo_sbs);
  const kavo::network::image_header right = eye(640, 300, frame_flags::stereo_right);
  const kavo::network::image_header joined = kd::joined_stereo_header(left, right);
  EXPECT_EQ(joined.width, 1280u);
  EXPECT_EQ(joined.height, 360u) << "the left eye's height";
  EXPECT_EQ(joined.flags, to_bits(frame_flags::stereo_sbs) | to_bits(frame_flags::flip_rgb));
  EXPECT_EQ(joined.time, 12.0);
  EXPECT_EQ(joined.pixel_format, left.pixel_format);
}

// Eye 0 is the left and 1 the right. The second delivery returns true even when an upload was
// refused, so a caller has to read `failed` before using the pair.
TEST(stereo_join, the_second_eye_to_arrive_finishes_in_either_order_and_a_missing_eye_fails_the_join) {
  struct row {
    const char* name;
    int first_eye;
    texture first, second;
    bool failed;
  };
  // The numbers follow the eye, not the arrival: 11 is the left texture and 12 the right. An empty
  // texture stands for a refused upload.
  const row rows[] = {
      {"left, then right", 0, texture{11}, texture{12}, false},
      {"right, then left", 1, texture{12}, texture{11}, false},
      {"the first upload refused", 0, texture{}, texture{12}, true},
      {"the second upload refused", 1, texture{12}, texture{}, true},
  };
  for (const row& r : rows) {
    // A join remembers what has arrived, so each row needs a new one.
    kd::stereo_join join(eye(4, 4, frame_flags::stereo_left), eye(4, 4, frame_flags::stereo_right));
    EXPECT_FALSE(join.deliver(r.first_eye, r.first)) << r.name;
    EXPECT_TRUE(join.deliver(1 - r.first_eye, r.second)) << r.name;
    EXPECT_EQ(join.failed, r.failed) << r.name;
    // Textures are kept by eye index, and the one that did arrive stays there after a failed join.
    EXPECT_EQ(join.eyes[r.first_eye], r.first) << r.name;
    EXPECT_EQ(join.eyes[1 - r.first_eye], r.second) << r.name;
  }
}

}  // namespace
