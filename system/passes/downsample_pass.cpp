// Downsampling with six filters; Lanczos at more than half size runs as two separable passes.
#include "core/log/logger.h"
#include "system/gpu/render_system.h"
#include "system/passes/builtin_pass_common.h"
#include "system/passes/builtin_pass_descs.h"
#include "system/passes/builtin_uniforms.h"
#include "system/passes/render_pass.h"

namespace kavo::system {

// Draws the source into the destination in one pass, or in two through an intermediate when the
// filter is Lanczos and either axis shrinks by more than 2.
void render_system::downsample_pass(const downsample_pass_desc& desc) {
  constexpr const char* method = "render_system::downsample_pass";
  texture_desc source;
  texture_desc destination;
  if (!live_texture_desc(desc.source, method, "source", source) ||
      !live_texture_desc(desc.destination, method, "destination", destination)) {
    return;
  }
  int32_t width = 0;
  int32_t height = 0;
  if (!pass_size(desc.width, desc.height, destination, method, desc.name, width, height)) return;
  const float size[2] = {static_cast<float>(source.width), static_cast<float>(source.height)};
  // Source texels per output pixel on each axis. 1920x1080 drawn at 960x540 gives 2.0 and 2.0,
  // which still takes the single pass because the test below is strict.
  const float ratio[2] = {size[0] / static_cast<float>(width), size[1] / static_cast<float>(height)};

  if (desc.filter_type == downsample_pass_desc::lanczos3 && (ratio[0] > 2.0f || ratio[1] > 2.0f)) {
    // The first pass resamples only horizontally, so the intermediate has the output width and the
    // source height: 1920x1080 to 480x270 goes through 480x1080.
    const texture intermediate = take_intermediate(width, source.height, destination.pixel_format);
    if (!intermediate) {
      kavo::core::log()->error("{}: no intermediate texture {}x{}", method, width, source.height);
      return;
    }
    // Both passes share this block, so the vertical pass also gets the original source size, not
    // the intermediate's.
    const lanczos_params params{{size[0], size[1]}, {ratio[0], ratio[1]}};
    render_pass_desc horizontal = builtin_pass(intermediate, lanczos_horiz_shader, desc.source, &params, sizeof params,
                                               desc.command_buffer, desc.name);
    horizontal.width = width;
    horizontal.height = source.height;
    kavo::system::render_pass(horizontal);
    // Reads what the horizontal pass wrote, so it has to be encoded after it and into the same
    // command buffer.
    render_pass_desc vertical = builtin_pass(desc.destination, lanczos_vert_shader, intermediate, &params, sizeof params,
                                             desc.command_buffer, desc.name);
    vertical.width = width;
    vertical.height = height;
    kavo::system::render_pass(vertical);
    release_intermediate(intermediate);
    return;
  }

  downsample_params params;
  // One source texel in normalised coordinates, 1/1920 for a width of 1920.
  params.inv_resolution[0] = 1.0f / size[0];
  params.inv_resolution[1] = 1.0f / size[1];
  params.filter_type = desc.filter_type;
  render_pass_desc pass = builtin_pass(desc.destination, downsample_shader, desc.source, &params, sizeof params,
                                       desc.command_buffer, desc.name);
  pass.width = width;
  pass.height = height;
  kavo::system::render_pass(pass);
}

}  // namespace kavo::system
