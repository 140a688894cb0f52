/*
 * Redraws an input texture into an 8-bit RGBA target from the pool with one full-screen pass. The
 * conversion makes sure its shader exists, reads the input's size, fills the uniform block and
 * leaves allocation and drawing to run_pass.
 */
#include "KavoDisplayCommon/bridges/rgb10_bridge.h"

#include "KavoDisplayCommon/bridges/bridge_pass.h"
#include "KavoDisplayCommon/bridges/bridge_uniforms.h"
#include "KavoDisplayCommon/bridges/rgb10_to_rgb8_glsl.h"

namespace kd {
namespace {

const kavo::system::glsl_program_desc* program() {
  static const kavo::system::glsl_program_desc desc = bridge::program_desc(
      "rgb10_to_rgb8_program_shader", glsl::rgb10_to_rgb8_fragment, 1, sizeof(bridge::rgb10_params));
  return &desc;
}

}  // namespace

kavo::system::texture Rgb10Bridge::convert(kavo::system::texture input, const kavo::network::image_header&,
                                           float scale, bool flip_y, bool flip_rgb) {
  constexpr const char* method = "Rgb10Bridge::convert";
  kavo::system::texture_desc in;
  // The shader comes first, so a dead input still leaves it built for the next call.
  if (!bridge::ensure_shader(shader, "rgb10_to_rgb8", program()) || !bridge::input_desc(input, method, in)) return {};
  bridge::rgb10_params params;
  params.image_size[0] = static_cast<float>(in.width) * scale;
  params.image_size[1] = static_cast<float>(in.height) * scale;
  params.flip_y = flip_y ? 1 : 0;
  params.flip_rgb = flip_rgb ? 1 : 0;
  // Sides are truncated: a width of 1921 at scale 0.5 is 960.5 and gives 960 texels.
  return bridge::run_pass(shader, bridge::scaled_side(params.image_size[0]), bridge::scaled_side(params.image_size[1]),
                          kavo::system::texture::RGBA8, {input}, &params, sizeof params, "Rgb10Bridge", method);
}

}  // namespace kd
