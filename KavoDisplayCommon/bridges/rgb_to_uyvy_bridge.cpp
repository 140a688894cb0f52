/*
 * Packs two pixels of the scaled picture into each RGBA8 texel with one pass. It takes the same
 * steps and uniform block as the P216 conversion, but with an 8-bit code range and a target of
 * half the width.
 */
#include "KavoDisplayCommon/bridges/rgb_to_uyvy_bridge.h"

#include <string>

#include "KavoDisplayCommon/bridges/bridge_pass.h"
#include "KavoDisplayCommon/bridges/rgb_to_uyvy_glsl.h"
#include "KavoDisplayCommon/bridges/rgb_to_yuv_uniforms.h"
#include "KavoDisplayCommon/bridges/ycbcr_glsl.h"

namespace kd {
namespace {

const kavo::system::glsl_program_desc* uyvy_program() {
  static const std::string fragment = glsl::with_ycbcr_functions(glsl::rgb_to_yuv_interface, glsl::rgb_to_uyvy_body);
  static const kavo::system::glsl_program_desc desc = bridge::program_desc(
      "rgb_to_uyvy_program_shader", fragment.c_str(), 1, sizeof(bridge::rgb_to_yuv_params));
  return &desc;
}

}  // namespace

kavo::system::texture RgbToUYVYBridge::convert(kavo::system::texture input, const kavo::network::image_header& header,
                                               float scale, bool flip_y, bool flip_rgb) {
  constexpr const char* method = "RgbToUYVYBridge::convert";
  kavo::system::texture_desc in;
  if (!bridge::ensure_shader(shader, "rgb_to_uyvy", uyvy_program()) || !bridge::input_desc(input, method, in)) {
    return {};
  }
  const bridge::rgb_to_yuv_params params = bridge::rgb_to_yuv_uniforms(in, header, scale, flip_y, flip_rgb, 255);
  // Only the target's width is halved; image_size keeps the full scaled width, which the shader
  // compares with the input's size and divides sample positions by. A scaled width of 1 gives 0.5,
  // truncated to 0, so run_pass returns 0.
  return bridge::run_pass(shader, bridge::scaled_side(params.image_size[0] * 0.5f),
                          bridge::scaled_side(params.image_size[1]), kavo::system::texture::RGBA8, {input}, &params,
                          sizeof params, "RgbToUYVYBridge", method);
}

}  // namespace kd
