#pragma once
// The uniform block of the two RGB-to-YCbCr bridges (P216 and UYVY), which differ only in their code
// range: 16-bit video range for P216, 8-bit for UYVY.
#include "KavoDisplayCommon/bridges/bridge_uniforms.h"
#include "network/wire/image_header.h"
#include "system/gpu/texture_desc.h"

namespace kd::bridge {

// image_size = the input's size x scale; cs = the header's colour space as a matrix index.
rgb_to_yuv_params rgb_to_yuv_uniforms(const kavo::system::texture_desc& input, const kavo::network::image_header& header,
                                      float scale, bool flip_y, bool flip_rgb, int max_code);

}  // namespace kd::bridge
