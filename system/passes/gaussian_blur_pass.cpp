// Separable Gaussian blur: a horizontal pass into a pooled intermediate, then a vertical one.
#include <algorithm>
#include <cmath>

#include "core/log/logger.h"
#include "system/gpu/render_system.h"
#include "system/passes/builtin_pass_common.h"
#include "system/passes/builtin_pass_descs.h"
#include "system/passes/builtin_uniforms.h"
#include "system/passes/render_pass.h"

namespace kavo::system {

// Both passes run even at radius 0, so the picture still reaches the destination at the requested
// size.
void render_system::gaussian_blur_pass(const gaussian_blur_pass_desc& desc) {
  constexpr const char* method = "render_system::gaussian_blur_pass";
  texture_desc source;
  texture_desc destination;
  if (!live_texture_desc(desc.source, method, "source", source) ||
      !live_texture_desc(desc.destination, method, "destination", destination)) {
    return;
  }
  int32_t width = 0;
  int32_t height = 0;
  if (!pass_size(desc.width, desc.height, destination, method, desc.name, width, height)) return;
  // One block serves both directions; its size is the source's in the vertical pass too, although
  // that pass samples the intermediate.
  gaussian_params params;
  params.u_size[0] = static_cast<float>(source.width);
  params.u_size[1] = static_cast<float>(source.height);
  // exp(-x^2 / 0) is NaN at x = 0: a blur without a positive width is no blur at all.
  const bool has_width = desc.sigma > 0.0f && std::isfinite(desc.sigma);
  // A NaN sigma fails the comparison with 0 and infinity fails isfinite. Radius 8 with sigma 0
  // becomes radius 0 with sigma 1, which keeps the divisor away from zero; a negative radius also
  // becomes 0.
  params.u_radius = has_width ? std::max(desc.radius, 0) : 0;
  params.u_sigma = has_width ? desc.sigma : 1.0f;

  // Output width by source height, because the first pass changes only the horizontal size.
  const texture intermediate = take_intermediate(width, source.height, destination.pixel_format);
  if (!intermediate) {
    kavo::core::log()->error("{}: no intermediate texture {}x{}", method, width, source.height);
    return;
  }
  render_pass_desc horizontal = builtin_pass(intermediate, gaussian_horiz_shader, desc.source, &params, sizeof params,
                                             desc.command_buffer, desc.name);
  horizontal.width = width;
  horizontal.height = source.height;
  kavo::system::render_pass(horizontal);
  // Samples the horizontal result, so the order of the two passes is fixed.
  render_pass_desc vertical = builtin_pass(desc.destination, gaussian_vert_shader, intermediate, &params, sizeof params,
                                           desc.command_buffer, desc.name);
  vertical.width = width;
  vertical.height = height;
  kavo::system::render_pass(vertical);
  // Given back only after both passes that use it have been handed over.
  release_intermediate(intermediate);
}

}  // namespace kavo::system
