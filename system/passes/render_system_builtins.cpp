// The render system's start and release with its built-in programs and textures, and the pass entries
// that hand work to the backend unchanged.
#include <bit>
#include <mutex>

#include "core/log/logger.h"
#include "system/backends/gl_geometry_pass.h"
#include "system/geometry/geometry_builder.h"
#include "system/gpu/render_system.h"
#include "system/passes/builtin_programs.h"
#include "system/passes/pass_state_bits.h"
#include "system/passes/render_pass.h"
#include "system/passes/geometry_pass_desc.h"
#include "system/resources/resource_system.h"
#include "system/shaders/shader_resources.h"

namespace kavo::system {
namespace {

// Maps a program to the member that holds its handle, so init and release can loop over the
// enumeration. Both dereference the result unchecked: a program added to the enumeration and its
// count needs a case here.
shader* program_handle(render_system& renderer, builtin_program program) {
  switch (program) {
    case builtin_program::lut_3d: return &renderer.lut_3d_shader;
    case builtin_program::lut_1d: return &renderer.lut_1d_shader;
    case builtin_program::lut_tetra: return &renderer.lut_tetra_shader;
    case builtin_program::convert: return &renderer.convert_shader;
    case builtin_program::downsample: return &renderer.downsample_shader;
    case builtin_program::lanczos_vert: return &renderer.lanczos_vert_shader;
    case builtin_program::lanczos_horiz: return &renderer.lanczos_horiz_shader;
    case builtin_program::gaussian_vert: return &renderer.gaussian_vert_shader;
    case builtin_program::gaussian_horiz: return &renderer.gaussian_horiz_shader;
    case builtin_program::geometry: return &renderer.geometry_shader;
  }
  return nullptr;
}

// Describes a 1x1x1 texture without initial data; a caller that needs defined contents sets `data`
// itself.
texture_desc one_texel(uint32_t type, const char* label) {
  texture_desc desc;
  desc.type = type;
  desc.width = 1;
  desc.height = 1;
  desc.depth = 1;
  desc.pixel_format = texture::RGBA8;
  desc.min_filter = 1;
  desc.mag_filter = 1;
  desc.label = label;
  return desc;
}

}  // namespace

// Backend state comes first, then the programs, then the textures. Without a resource system the
// programs are still made and the two texture handles are left unassigned.
void render_system::init() {
  render_pass_init();
  for (int i = 0; i < builtin_program_count; ++i) {
    const auto program = static_cast<builtin_program>(i);
    *program_handle(*this, program) = new_builtin_shader(program);
  }
  resource_system* resources = resource_system::ptr;
  if (resources == nullptr) {
    kavo::core::log()->error("render_system::init: no resource system, built-in textures not made");
    return;
  }
  // Type 1 is a 3D texture, so render_lut_pass can bind this one in place of a LUT that is still
  // loading.
  empty_lut_texture = resources->new_texture(one_texel(1, "empty 3D Lut"));
  // A range only points at its bytes; static storage keeps them alive beyond this call.
  static uint8_t opaque_white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  texture_desc white = one_texel(0, "white frame");
  white.data = {opaque_white, sizeof opaque_white};
  white_texture = resources->new_texture(white);
}

// Undoes init in reverse, with the backend state going after the textures and programs. Handles
// are cleared even when their owning system is already gone, so a repeated call passes zero
// texture handles, which resource_system::release ignores.
void render_system::release() {
  if (resource_system::ptr != nullptr) {
    resource_system::ptr->release(empty_lut_texture);
    resource_system::ptr->release(white_texture);
  }
  empty_lut_texture = {};
  white_texture = {};
  for (int i = 0; i < builtin_program_count; ++i) {
    shader* handle = program_handle(*this, static_cast<builtin_program>(i));
    if (shader_resources::ptr != nullptr) shader_resources::ptr->release(*handle);
    *handle = {};
  }
  render_pass_release();
  drop_frame_callbacks();
}

void render_system::render_pass(const render_pass_desc& desc) { kavo::system::render_pass(desc); }

// The builder's buffers are gathered into a local record that lives until the backend call
// returns.
void render_system::render_pass_geometry(const render_pass_geom_desc& desc, const geometry_builder& builder) {
  render_pass_geometry_data data;
  builder.get_buffers(data);
  render_pass_geometry_backend(this, desc, data);
}

void render_system::generate_mipmap(texture t) {
  if (resource_system::ptr != nullptr) resource_system::ptr->generate_mipmaps(t);
}

// Looks the format up and forwards to the two-argument overload. The lookup takes the resource
// system's texture mutex, so do not call this while holding it.
uint64_t render_pass_bits(const render_pass_desc& desc) {
  texture_desc destination;
  const bool found = resource_system::ptr != nullptr &&
                     resource_system::ptr->get_texture_desc(texture{desc.destination}, destination);
  return render_pass_bits(desc, found ? destination.pixel_format : 0u);
}

// Bit 6 is set whatever the description says. Blending with mode 1 and depth gives 1 + 4 + 16 + 64
// = 85.
uint64_t render_pass_bits(const render_pass_geom_desc& desc) {
  return (desc.blend ? 1u : 0u) + static_cast<uint64_t>(desc.blend_mode & 3u) * 4u + (desc.depth ? 16u : 0u) + 64u;
}

// bit_width(0) is 0, hence the special case; 7 needs 3 bits and 8 needs 4.
unsigned bitsNeeded(unsigned n) { return n == 0 ? 1u : static_cast<unsigned>(std::bit_width(n)); }

}  // namespace kavo::system
