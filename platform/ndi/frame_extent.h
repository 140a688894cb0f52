#pragma once
// What a video frame description promises about its memory: how many bytes from p_data the layout
// holds, decided by the FourCC alone. A sink reads exactly this many bytes and never beyond, since the
// display's read-back buffers end where the layout ends.
//
//   FourCC  extent                 minimum stride
//   BGRA    stride x yres          xres x 4
//   UYVY    stride x yres          xres x 2
//   P216    stride x yres x 2      xres x 2   (the Y plane, then the interleaved CbCr plane)
#include <cstddef>

#include "core/fbstring.h"
#include "platform/ndi/ndi_lib.h"

namespace kavo::platform::ndi {

struct frame_extent {
  std::size_t bytes = 0;
  fbstring refusal;  // empty when the description is usable; else what is wrong with it
};

// Refuses a layout not in the table, a size or stride of 0 or less, a stride shorter than a row of the
// layout and a null p_data.
frame_extent video_frame_extent(const NDIlib_video_frame_v2_t& frame);

// The four characters of a FourCC ("UYVY"), for messages.
fbstring fourcc_text(std::uint32_t fourcc);

}  // namespace kavo::platform::ndi
