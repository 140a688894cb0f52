#pragma once
// A geometry pass: the primitives a geometry_builder collected, drawn over a destination with one
// program (0 = the render system's geometry program) and a texture per draw.
#include <cstdint>

#include "system/passes/render_pass_desc.h"

namespace kavo::system {

struct render_pass_geom_desc {
  uint32_t destination = 0;
  uint32_t shader = 0;  // 0: the built-in geometry program, which maps pass pixels to the screen
  int32_t width = 0;    // 0 or less: the destination's
  int32_t height = 0;
  float viewport[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // all 0: the whole pass
  int32_t load_action = render_pass_desc::load_clear;
  float clear_color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  bool depth = false;
  uint8_t position_format = 0;  // positions of 2 + position_format floats (0, 1 or 2)
  render_pass_desc::texture_binding textures[render_pass_desc::max_textures];
  render_pass_desc::uniform_block uniforms[render_pass_desc::max_uniforms];
  bool blend = false;
  uint32_t blend_mode = render_pass_desc::blend_alpha;
  bool wireframe = false;
  const char* name = nullptr;
};

// State bits for the pipeline key: blend + (blend_mode & 3) * 4 + depth * 16 + 64.
uint64_t render_pass_bits(const render_pass_geom_desc& desc);

}  // namespace kavo::system
