#pragma once
// Simple 2D geometry collected on the CPU for one geometry pass: rectangles (outlined, filled,
// textured), lines, line strips and triangle strips, in one vertex list and one list of draws. A vertex
// is its position (x, y, or x, y, z for strips of 3 components), texture coordinates (u, v) and colour
// (r, g, b, a); coordinates are pass pixels and stored unchanged.
//
// One builder holds one position size: the pass is told it once, so a strip of 3D points added to a
// builder of 2D vertices (or the reverse) is refused rather than drawn from misaligned floats.
// Both lists keep their storage across clear(), so a builder reused every frame stops allocating.
#include <cstdint>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "core/fbstring.h"
#include "system/gpu/resource_id.h"
#include "system/range.h"

namespace kavo::system {

struct render_pass_geometry_desc {
  uint32_t first_vertex = 0;
  uint32_t vertex_count = 0;
  uint32_t primitive = 0;  // render_pass_desc::pass_primitive
  uint32_t texture = 0;    // 0: drawn with the render system's white texture
};
static_assert(sizeof(render_pass_geometry_desc) == 16);

struct render_pass_geometry_data {
  const render_pass_geometry_desc* draws = nullptr;
  uint64_t draws_size = 0;  // bytes
  const float* vertices = nullptr;
  uint64_t vertices_size = 0;  // bytes
};

class geometry_builder {
 public:
  fbvector<render_pass_geometry_desc> draws;
  fbvector<float> vertices;

  // Every add returns false (one log line) when it was refused and added nothing.
  bool add_rect(glm::vec2 p0, glm::vec2 p1, glm::vec4 colour);
  bool add_rect_filled(glm::vec2 p0, glm::vec2 p1, glm::vec4 colour);
  bool add_rect_textured(glm::vec2 p0, glm::vec2 p1, texture t);
  bool add_rect_textured(glm::vec2 p0, glm::vec2 p1, glm::vec2 uv0, glm::vec2 uv1, texture t);
  bool add_line(glm::vec2 p0, glm::vec2 p1, glm::vec4 colour);
  // `points`: packed floats, `components` (2 or 3) per point.
  bool add_line_strip(range points, glm::vec4 colour, int components);
  bool add_triangle_strip(range points, glm::vec4 colour, int components);
  // `uvs`: two floats per point, in point order, for every point.
  bool add_triangle_strip(range points, range uvs, texture t, int components);

  void push(glm::vec4 colour);
  void get_buffers(render_pass_geometry_data& out) const;
  void clear();

  // Floats per position of what the builder holds: 2, 3, or 0 while empty.
  int position_components() const { return m_components; }
  // The value for render_pass_geom_desc::position_format.
  uint8_t position_format() const { return static_cast<uint8_t>(m_components > 2 ? m_components - 2 : 0); }

 private:
  bool accept_components(int components, const char* method);
  void push_vertex(const float* position, int components, glm::vec2 uv, glm::vec4 colour);
  uint32_t vertex_count_now(int components) const;
  bool add_quad(glm::vec2 p0, glm::vec2 p1, glm::vec2 uv0, glm::vec2 uv1, glm::vec4 colour, texture t,
                const char* method);
  bool add_strip(range points, const float* uvs, uint32_t primitive, glm::vec4 colour, texture t, int components,
                 const char* method);

  int m_components = 0;
};

}  // namespace kavo::system
