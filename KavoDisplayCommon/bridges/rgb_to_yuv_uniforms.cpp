/*
 * Fills the uniform block that the P216 and UYVY passes share, from the input's size, the header's
 * colour space and the largest code of the output format.
 */
#include "KavoDisplayCommon/bridges/rgb_to_yuv_uniforms.h"

#include "KavoDisplayCommon/bridges/yuv_code_range.h"

namespace kd::bridge {

rgb_to_yuv_params rgb_to_yuv_uniforms(const kavo::system::texture_desc& input, const kavo::network::image_header& header,
                                      float scale, bool flip_y, bool flip_rgb, int max_code) {
  const yuv_code_range range = video_code_range(max_code);
  rgb_to_yuv_params params;
  // The shaders apply these in reverse, as value / scale - offset, so no scale may be 0.
  for (int i = 0; i < 3; ++i) {
    params.offset[i] = range.offset[i];
    params.scale[i] = range.scale[i];
  }
  // Kept fractional; the callers truncate when they size their targets.
  params.image_size[0] = static_cast<float>(input.width) * scale;
  params.image_size[1] = static_cast<float>(input.height) * scale;
  params.cs = matrix_index(static_cast<int32_t>(header.color_space));
  params.flip_y = flip_y ? 1 : 0;
  params.flip_rgb = flip_rgb ? 1 : 0;
  return params;
}

}  // namespace kd::bridge
