#pragma once
// One render pass: one program drawn over a destination texture, with up to 16 input textures and up
// to 16 uniform blocks. The built-in passes and the display processing fill it and hand it to
// render_pass(); the backend encodes it into the frame's command buffer (or the caller's) and never
// commits.
#include <cstdint>

#include "system/gpu/resource_id.h"

namespace kavo::system {

struct gl_command_buffer;

struct render_pass_desc {
  static constexpr int max_textures = 16;
  static constexpr int max_uniforms = 16;
  // A binding slot names both a texture view and a sampler slot of the program.
  static constexpr int32_t max_binding_slot = 11;

  enum pass_primitive : int32_t { triangle_strip = 0, triangles = 1, line_strip = 2, points = 3 };
  enum pass_load_action : int32_t { load_clear = 0, load_keep = 1, load_dont_care = 2 };
  enum pass_vertex_layout : int32_t { full_screen_quad = 0, point_grid = 1, no_vertices = 2 };
  enum pass_blend_mode : uint32_t { blend_alpha = 0, blend_additive = 1 };

  struct texture_binding {
    int32_t slot = -1;  // the list ends at the first negative slot
    uint32_t texture = 0;
  };
  struct uniform_block {
    const void* data = nullptr;
    uint64_t size = 0;  // 0 = skipped; entry i is uniform block binding i of both stages
  };

  uint32_t destination = 0;
  uint32_t shader = 0;
  int32_t width = 0;  // 0 or less: the destination's
  int32_t height = 0;
  int32_t grid_width = 0;  // point grid: above 0 replaces `width` (the raw one, not the destination's)
  int32_t grid_height = 0;
  float viewport[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // x, y, w, h in pixels from the top left; all 0 = whole pass
  int32_t load_action = load_clear;  // 0 clear, 1 load, any other value don't care
  float clear_color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  bool depth = false;    // the destination's depth-stencil companion as depth attachment, depth test on
  bool stencil = false;  // the companion as stencil attachment with the stencil limit
  uint8_t stencil_ref = 0;
  bool clear_stencil = false;  // clear the stencil whatever `load_action` says
  texture_binding textures[max_textures];
  uniform_block uniforms[max_uniforms];
  int32_t vertex_layout = full_screen_quad;  // 0 quad, 1 point grid, any other value no vertex data
  int32_t primitive = triangle_strip;        // 1 triangles, 2 line strip, 3 points, else triangle strip
  bool blend = false;
  uint32_t blend_mode = blend_alpha;  // 0 alpha, any other value additive
  gl_command_buffer* command_buffer = nullptr;  // null: the frame's
  bool vertex_descriptor = false;  // declare the vertex attributes (the program reads them as inputs)
  const char* name = nullptr;
};

// The pass's state bits for the pipeline key: blend + (destination format, low byte) * 8 +
// (blend_mode & 3) * 2, | depth << 11, | stencil << 12.
uint64_t render_pass_bits(const render_pass_desc& desc, uint32_t destination_pixel_format);

}  // namespace kavo::system
