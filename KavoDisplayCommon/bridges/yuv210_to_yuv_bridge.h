#pragma once
// Packed 10-bit 4:2:2 (V210) frames decoded on the GPU into float RGB, blue in the first channel.
#include "KavoDisplayCommon/bridges/bridge_uniforms.h"
#include "network/wire/image_header.h"
#include "system/gpu/resource_id.h"

namespace kd {

class Yuv210ToYuvBridge {
 public:
  // `input`: the frame's rows as uploaded, ((width + 47) / 48) x 32 RGB10A2 texels each. An RGBA32F
  // render target of (header width x scale) x (header height x scale), from the texture pool; the
  // caller releases it. The matrix follows the header's colour space (unknown: BT.601) and the code
  // range its pixel format. 0, logged, for a dead input, a pixel format without a code range, an input
  // narrower than the header's width needs, or an empty output. Main thread, inside a frame.
  kavo::system::texture convert(kavo::system::texture input, const kavo::network::image_header& header, float scale,
                                bool flip_y);

  // Built on the first convert and never released here: the owner (or the GPU system's release) does.
  kavo::system::shader shader{};
};

// The decode's uniform block for the header and the input's size; false (nothing written) for a pixel
// format without a code range.
bool v210_uniforms(const kavo::network::image_header& header, int32_t input_width, int32_t input_height, float scale,
                   bool flip_y, bridge::v210_params& out);

}  // namespace kd
