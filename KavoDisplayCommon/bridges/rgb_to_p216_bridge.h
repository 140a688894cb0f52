#pragma once
// The picture as P216 for NDI: 16-bit video-range Y (4096..60160) above interleaved Cb, Cr (4096..61440,
// neutral 32768) at half horizontal resolution, in one R16 texture of twice the picture's height.
#include "network/wire/image_header.h"
#include "system/gpu/resource_id.h"

namespace kd {

class RgbToP216Bridge {
 public:
  // An R16 render target of (w x scale) x 2 (h x scale) for a w x h input, from the texture pool; the
  // caller releases it. The matrix follows the header's colour space (unknown: BT.601). 0 for a dead
  // input or an empty output. `flip_rgb`: the input holds blue in its first channel. Main thread,
  // inside a frame.
  kavo::system::texture convert(kavo::system::texture input, const kavo::network::image_header& header, float scale,
                                bool flip_y, bool flip_rgb);

  // Built on the first convert and never released here: the owner (or the GPU system's release) does.
  kavo::system::shader shader{};
};

}  // namespace kd
