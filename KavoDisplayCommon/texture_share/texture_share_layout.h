#pragma once
// How a shared frame reaches the display road: the wire pixel format its header reports, and the
// texture and upload copy that lay its pixels out as the frame socket's uploads lay theirs, blue sample
// in the texture's first channel (KavoDisplayCommon/display/frame_upload_desc.h), which the image pass
// swaps back.
//
//   surface format  header format        texture   copy
//   BGRA8    (26)   BGR8U (2)            RGBA8     as it is: memory B, G, R, A read as R, G, B, A
//   RGB10A2  (27)   BGRA_2_10_10_10 (3)  RGB10A2   as it is: the server's words hold blue in bits 0-9
//   RGBA32F  (39)   RGBA32 (18)          RGBA32F   red and blue exchanged
//   RGBA16F  (36)   RGB8U (1)            RGBA16F   red and blue exchanged
//   RGBA8    (22)   RGB8U (1)            BGRA8     as it is: memory R, G, B, A read as B, G, R, A
//
// Every other surface format reports RGB8U and is not shown: no texture layout is known for it.
#include <cstdint>

#include "network/wire/wire_enums.h"
#include "system/transfers/upload_conversion.h"

namespace kd {

// The header's pixel format for a surface format: BGRA8 -> 2, RGB10A2 -> 3, RGBA32F -> 18, else 1.
kavo::network::pixel_format texture_share_wire_format(uint32_t surface_format);

struct texture_share_layout {
  bool shown = false;
  uint32_t texture_format = 0;
  kavo::system::upload_conversion conversion = kavo::system::upload_conversion::none;
};

texture_share_layout texture_share_upload_layout(uint32_t surface_format);

}  // namespace kd
