/*
 * Encodes a picture as 16-bit luma and chroma halves stacked in one single-channel target. The
 * shader text is assembled once, and each conversion pairs it with uniforms filled from the
 * input's size and the header's colour space.
 */
#include "KavoDisplayCommon/bridges/rgb_to_p216_bridge.h"

#include <string>

#include "KavoDisplayCommon/bridges/bridge_pass.h"
#include "KavoDisplayCommon/bridges/rgb_to_p216_glsl.h"
#include "KavoDisplayCommon/bridges/rgb_to_yuv_uniforms.h"
#include "KavoDisplayCommon/bridges/ycbcr_glsl.h"

namespace kd {
namespace {

const kavo::system::glsl_program_desc* p216_program() {
  // Declared before the description, which is built from its c_str(); being static, the text stays
  // valid for as long as the description does.
  static const std::string fragment = glsl::with_ycbcr_functions(glsl::rgb_to_yuv_interface, glsl::rgb_to_p216_body);
  static const kavo::system::glsl_program_desc desc = bridge::program_desc(
      "rgb_to_p216_program_shader", fragment.c_str(), 1, sizeof(bridge::rgb_to_yuv_params));
  return &desc;
}

}  // namespace

kavo::system::texture RgbToP216Bridge::convert(kavo::system::texture input, const kavo::network::image_header& header,
                                               float scale, bool flip_y, bool flip_rgb) {
  constexpr const char* method = "RgbToP216Bridge::convert";
  kavo::system::texture_desc in;
  if (!bridge::ensure_shader(shader, "rgb_to_p216", p216_program()) || !bridge::input_desc(input, method, in)) {
    return {};
  }
  const bridge::rgb_to_yuv_params params = bridge::rgb_to_yuv_uniforms(in, header, scale, flip_y, flip_rgb, 65535);
  // The height is truncated before it is doubled, so both halves get the same number of rows:
  // 337.5 becomes 337 and then 674, where doubling first would give 675.
  return bridge::run_pass(shader, bridge::scaled_side(params.image_size[0]),
                          2 * bridge::scaled_side(params.image_size[1]), kavo::system::texture::R16, {input}, &params,
                          sizeof params, "RGB to P216", method);
}

}  // namespace kd
