#pragma once
// How a received frame becomes a texture: which texture format takes its payload and which layout
// conversion the upload's copy applies, decided by its wire format. Every frame reaches the image pass
// with the blue sample in the texture's first channel, which the image pass swaps back:
//
//   BGRA_2_10_10_10            RGB10A2  as it is (blue in bits 0-9)
//   RGB8U, 4 bytes per pixel   BGRA8    memory R, G, B, A read as B, G, R, A
//   BGR8U, 4 bytes per pixel   RGBA8    memory B, G, R, A read as R, G, B, A
//   RGB8U, BGR8U, 3 bytes      as their 4-byte form, widened with an opaque alpha
//   RGBA_10_10_10_2            RGB10A2  each word repacked into the BGRA_2_10_10_10 layout
//   V210                       RGB10A2  the rows' words as they are, ((width + 47) / 48) x 32 texels a
//                                       row, decoded into RGB on the main thread once uploaded
//
// Every other format, the 8-bit formats with another byte count, and frames larger than the GPU's
// textures are not shown.
#include <cstdint>

#include "network/wire/image_header.h"
#include "system/gpu/texture_desc.h"
#include "system/range.h"
#include "system/transfers/upload_conversion.h"

namespace kd {

struct frame_upload_layout {
  bool shown = false;
  kavo::system::texture_desc desc;  // the texture, with `data` the payload
  kavo::system::upload_conversion conversion = kavo::system::upload_conversion::none;
  const char* refusal = "";  // why the frame is not shown, for the log
};

// `max_texture_side`: the GPU's largest 2D texture side; 0 when unknown (no size is refused then).
frame_upload_layout describe_frame_upload(const kavo::network::image_header& header, kavo::system::range payload,
                                          int32_t max_texture_side);

}  // namespace kd
