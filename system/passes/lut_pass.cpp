// The LUT pass: a GPU LUT resource (or a plain LUT texture) applied to an image. The program follows
// the LUT texture: 2D = a 1D LUT, 3D with nearest filtering = tetrahedral, 3D with linear = trilinear.
// The colour library places a colour on the LUT's entries (size and domain); the programs only read it.
#include <cstring>

#include "color/lut/lut_domain.h"
#include "core/log/logger.h"
#include "system/gpu/render_system.h"
#include "system/luts/lut_resources.h"
#include "system/passes/builtin_pass_common.h"
#include "system/passes/builtin_pass_descs.h"
#include "system/passes/builtin_uniforms.h"
#include "system/passes/render_pass.h"

namespace kavo::system {

void render_system::render_lut_pass(const render_lut_pass_desc& desc) {
  constexpr const char* method = "render_system::render_lut_pass";
  texture lut_texture = desc.lut_texture;
  kavo::color::lut_domain domain = desc.domain;
  bool bypass = false;
  if (desc.lut) {
    // A LUT still loading never fails the pass: the image passes through until it is ready.
    lut_resources* luts = lut_resources::ptr;
    if (luts != nullptr && luts->lut_ready(desc.lut)) {
      lut_texture = luts->get_lut_texture(desc.lut);
      domain = luts->get_lut_domain(desc.lut);
    } else {
      lut_texture = empty_lut_texture;
      bypass = true;
    }
  }
  texture_desc image;
  texture_desc destination;
  texture_desc lut;
  if (!live_texture_desc(desc.image, method, "image", image) ||
      !live_texture_desc(desc.destination, method, "destination", destination) ||
      !live_texture_desc(lut_texture, method, "LUT", lut)) {
    return;
  }
  if (!bypass && !kavo::color::is_usable(domain)) {
    kavo::core::log()->error("{}: the LUT's domain is empty or not finite, image passed through", method);
    bypass = true;
  }
  // Whatever its filter: a 2D texture holds a 1D LUT, and the tetrahedral program reads a 3D one.
  const bool three_d = lut.type == 1;
  const shader program = !three_d ? lut_1d_shader : lut.min_filter == 0 ? lut_tetra_shader : lut_3d_shader;
  lut_params params;
  params.lut_size = three_d ? lut.depth : lut.width;
  params.bypass = bypass ? 1 : 0;
  const kavo::color::lattice_mapping mapping =
      kavo::color::make_lattice_mapping(domain, static_cast<uint64_t>(params.lut_size > 0 ? params.lut_size : 0));
  for (int c = 0; c < 3; ++c) {
    params.lattice_scale[c] = mapping.scale[c];
    params.lattice_offset[c] = mapping.offset[c];
  }
  render_pass_desc pass = builtin_pass(desc.destination, program, desc.image, &params, sizeof params, nullptr, desc.name);
  pass.textures[1] = {1, lut_texture.id};
  pass.width = desc.width;
  pass.height = desc.height;
  std::memcpy(pass.viewport, desc.viewport, sizeof pass.viewport);
  kavo::system::render_pass(pass);
}

}  // namespace kavo::system
