#pragma once
// The picture as 8-bit BGRA for NDI: one RGBA8 texel per pixel holding blue, green, red, 255, read back
// as those bytes, scaled by `scale` with linear filtering.
#include "network/wire/image_header.h"
#include "system/gpu/resource_id.h"

namespace kd {

class Rgb10Bridge {
 public:
  // An RGBA8 render target of (w x scale) x (h x scale) for a w x h input, from the texture pool; the
  // caller releases it. 0 for a dead input or an empty output. `flip_rgb`: the input holds blue in its
  // first channel. Main thread, inside a frame.
  kavo::system::texture convert(kavo::system::texture input, const kavo::network::image_header& header, float scale,
                                bool flip_y, bool flip_rgb);

  // Built on the first convert and never released here: the owner (or the GPU system's release) does.
  kavo::system::shader shader{};
};

}  // namespace kd
