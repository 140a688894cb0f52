#pragma once
// The picture as UYVY 4:2:2 for NDI: 8-bit video range (Y 16..235, Cb, Cr 16..240, neutral 128), one
// RGBA8 texel per pixel pair holding U, Y0, V, Y1.
#include "network/wire/image_header.h"
#include "system/gpu/resource_id.h"

namespace kd {

class RgbToUYVYBridge {
 public:
  // An RGBA8 render target of (w x scale / 2) x (h x scale) for a w x h input (an odd scaled width
  // drops its last pixel), from the texture pool; the caller releases it. The matrix follows the
  // header's colour space (unknown: BT.601). 0 for a dead input or an empty output. `flip_rgb`: the
  // input holds blue in its first channel; `flip_y` has no effect. Main thread, inside a frame.
  kavo::system::texture convert(kavo::system::texture input, const kavo::network::image_header& header, float scale,
                                bool flip_y, bool flip_rgb);

  // Built on the first convert and never released here: the owner (or the GPU system's release) does.
  kavo::system::shader shader{};
};

}  // namespace kd
