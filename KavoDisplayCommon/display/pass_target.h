#pragma once
// The size the display processing renders a frame at, and the texel format of the picture it keeps.
// The view scales the picture down to the size it takes in the window anyway, so while nothing reads
// the frame's every texel the passes run at that size and the picture comes out in half float: its
// 11-bit significand keeps a 10-bit code within half a code up to 2.0, and its range keeps values above
// 1 and below 0 as 32-bit float does. A reader of the full-size picture (the NDI feed), a view that
// shows the picture at the frame's size or larger (no texel to drop), or one that has not said how
// large it shows it, gets the frame's texels in 32-bit float.
#include <cstdint>

namespace kd {

struct pass_extent {
  int32_t width = 0;
  int32_t height = 0;
};

struct pass_target {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t pixel_format = 0;  // kavo::system::texture's format
};

// `shown` 0 x 0 (or less) is not known.
pass_target pass_target_for(pass_extent frame, pass_extent shown, bool full_size_read);

}  // namespace kd
