// Format conversion: flips, quarter turns, red/blue swap, clamp, rescale to a range, aspect fit.
#include <cstring>

#include "system/gpu/render_system.h"
#include "system/passes/builtin_pass_common.h"
#include "system/passes/builtin_pass_descs.h"
#include "system/passes/builtin_uniforms.h"
#include "system/passes/render_pass.h"

namespace kavo::system {
namespace {

int32_t bit0(uint8_t flag) { return (flag & 1u) != 0 ? 1 : 0; }

// The fit divides by all four values: a zero or negative one (or a NaN) leaves the picture unfitted.
bool fits_aspect(const convert_pass_desc& desc) {
  const float values[4] = {desc.image_aspect_ratio[0], desc.image_aspect_ratio[1], desc.render_aspect_ratio[0],
                           desc.render_aspect_ratio[1]};
  for (const float v : values) {
    if (!(v > 0.0f)) return false;
  }
  return true;
}

}  // namespace

void render_system::convert_pass(const convert_pass_desc& desc) {
  constexpr const char* method = "render_system::convert_pass";
  texture_desc source;
  texture_desc destination;
  if (!live_texture_desc(desc.source, method, "source", source) ||
      !live_texture_desc(desc.destination, method, "destination", destination)) {
    return;
  }
  int32_t width = desc.width;
  int32_t height = desc.height;
  if (width == 0 || height == 0) {
    const bool rotated = desc.rotation != 0;
    width = rotated ? source.height : source.width;
    height = rotated ? source.width : source.height;
  }
  const bool fit = fits_aspect(desc);

  convert_params params;
  params.flip_y = bit0(desc.flip_y);
  params.flip_x = bit0(desc.flip_x);
  params.flip_rgb = bit0(desc.flip_rgb);
  params.clamp_rgb = bit0(desc.clamp_rgb);
  params.scale_to_range = bit0(desc.scale_to_range);
  params.clamp_range[0] = desc.clamp_range[0];
  params.clamp_range[1] = desc.clamp_range[1];
  if (fit) {
    std::memcpy(params.image_aspect_ratio, desc.image_aspect_ratio, sizeof params.image_aspect_ratio);
    std::memcpy(params.render_aspect_ratio, desc.render_aspect_ratio, sizeof params.render_aspect_ratio);
  }
  params.rotate_cw = (desc.rotation & convert_pass_desc::rotate_clockwise) != 0 ? 1 : 0;
  params.rotate_ccw = (desc.rotation & convert_pass_desc::rotate_counter_clockwise) != 0 ? 1 : 0;

  render_pass_desc pass = builtin_pass(desc.destination, convert_shader, desc.source, &params, sizeof params,
                                       desc.command_buffer, desc.name);
  pass.width = width;
  pass.height = height;
  std::memcpy(pass.viewport, desc.viewport, sizeof pass.viewport);
  // The bars outside the fitted picture are drawn black, but only a clear covers what lies beyond.
  if (fit) pass.load_action = render_pass_desc::load_clear;
  kavo::system::render_pass(pass);
}

}  // namespace kavo::system
