/*
 * Turns handles and sizes into the pieces of a full-screen pass and checks them before anything is
 * drawn. pass_size reads the destination's description, which live_texture_desc fills, so the
 * look-up comes first. Intermediates come from the texture pool when there is one, but their
 * release goes through the resource system either way.
 */
#include "system/passes/builtin_pass_common.h"

#include "core/log/logger.h"
#include "system/resources/resource_system.h"
#include "system/resources/texture_pool.h"

namespace kavo::system {

render_pass_desc builtin_pass(texture destination, shader program, texture input, const void* params,
                              uint64_t params_size, gl_command_buffer* command_buffer, const char* name) {
  render_pass_desc pass;
  pass.destination = destination.id;
  pass.shader = program.id;
  // A don't-care load leaves the old pixels undefined, so the quad has to cover every part of the
  // destination that is read later.
  pass.load_action = render_pass_desc::load_dont_care;
  pass.clear_color[3] = 1.0f;
  pass.textures[0] = {0, input.id};
  pass.uniforms[0] = {params, params_size};
  pass.vertex_layout = render_pass_desc::full_screen_quad;
  pass.primitive = render_pass_desc::triangle_strip;
  pass.vertex_descriptor = true;
  pass.command_buffer = command_buffer;
  pass.name = name;
  return pass;
}

bool live_texture_desc(texture t, const char* method, const char* role, texture_desc& out) {
  // With no resource system the texture counts as dead too, so the caller gets false and the log
  // line instead of a null dereference.
  if (resource_system::ptr != nullptr && resource_system::ptr->get_texture_desc(t, out)) return true;
  kavo::core::log()->error("{}: dead {} texture {}, pass skipped", method, role, t.id);
  return false;
}

bool pass_size(int32_t own_width, int32_t own_height, const texture_desc& destination, const char* method,
               const char* name, int32_t& width, int32_t& height) {
  // One zero side discards both: 640x0 on a 1920x1080 destination gives 1920x1080. A negative side
  // is not zero, so -1x720 is kept and fails the check below.
  const bool own_size = own_width != 0 && own_height != 0;
  width = own_size ? own_width : destination.width;
  height = own_size ? own_height : destination.height;
  if (width > 0 && height > 0) return true;
  kavo::core::log()->error("{}: empty pass {}x{}, pass='{}'", method, width, height, name != nullptr ? name : "");
  return false;
}

texture take_intermediate(int32_t width, int32_t height, uint32_t pixel_format) {
  texture_desc desc;
  desc.type = 0;
  desc.render_target = true;
  desc.width = width;
  desc.height = height;
  desc.depth = 1;
  desc.num_mipmaps = 1;
  desc.usage = 1;
  desc.pixel_format = pixel_format;
  desc.sample_count = 1;
  desc.min_filter = 1;
  desc.mag_filter = 1;
  desc.wrap_u = desc.wrap_v = desc.wrap_w = 1;
  desc.max_anisotropy = 1;
  desc.min_lod = 0.0f;
  desc.max_lod = 1000.0f;
  desc.double_buffered = true;
  desc.label = "";
  if (texture_pool::ptr != nullptr) return texture_pool::ptr->get_texture(desc);
  return resource_system::ptr != nullptr ? resource_system::ptr->new_texture(desc) : texture{};
}

void release_intermediate(texture t) {
  if (resource_system::ptr != nullptr) resource_system::ptr->enqueue_release(t);
}

}  // namespace kavo::system
