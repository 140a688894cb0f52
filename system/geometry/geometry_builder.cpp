/*
 * Appends shapes to one interleaved float list and records one draw for each shape. An add first
 * has its position size accepted, then takes the current vertex count as the draw's first vertex,
 * and only then appends, so that order must hold. Filled and textured rectangles share `add_quad`,
 * and strips share `add_strip`. `get_buffers` then lends both lists to the pass without copying.
 */
#include "system/geometry/geometry_builder.h"

#include "core/log/logger.h"
#include "system/passes/render_pass_desc.h"

namespace kavo::system {
namespace {

// Must equal the number of floats `push_vertex` adds after the position. A 2D vertex is thus 8
// floats and a 3D one 9.
constexpr int attribute_floats = 6;  // u, v, r, g, b, a after the position
constexpr glm::vec4 white{1.0f, 1.0f, 1.0f, 1.0f};
constexpr uint32_t triangle_strip = render_pass_desc::triangle_strip;
constexpr uint32_t line_strip = render_pass_desc::line_strip;

}  // namespace

// Only checks: a size of 0 accepts either 2 or 3, and the caller sets `m_components` once it knows
// that vertices will follow.
bool geometry_builder::accept_components(int components, const char* method) {
  if (components != 2 && components != 3) {
    kavo::core::log()->error("geometry_builder::{}: {} components per point (2 or 3 expected)", method, components);
    return false;
  }
  if (m_components != 0 && m_components != components) {
    kavo::core::log()->error("geometry_builder::{}: {}-component points in a builder of {}-component vertices", method,
                             components, m_components);
    return false;
  }
  return true;
}

// Exact only while the list holds whole vertices of one size: after one outlined rectangle, 40
// floats / (2 + 6) = 5. The size is a parameter because `m_components` can still be 0 here.
uint32_t geometry_builder::vertex_count_now(int components) const {
  return static_cast<uint32_t>(vertices.size() / static_cast<size_t>(components + attribute_floats));
}

// Adds just the last four floats of a vertex, so position and texture coordinates must already be
// in the list.
void geometry_builder::push(glm::vec4 colour) {
  vertices.push_back(colour.r);
  vertices.push_back(colour.g);
  vertices.push_back(colour.b);
  vertices.push_back(colour.a);
}

void geometry_builder::push_vertex(const float* position, int components, glm::vec2 uv, glm::vec4 colour) {
  vertices.insert(vertices.end(), position, position + components);
  vertices.push_back(uv.x);
  vertices.push_back(uv.y);
  push(colour);
}

bool geometry_builder::add_rect(glm::vec2 p0, glm::vec2 p1, glm::vec4 colour) {
  if (!accept_components(2, "add_rect")) return false;
  m_components = 2;
  const uint32_t first = vertex_count_now(2);
  // The first corner is repeated because a line strip does not close itself.
  const float corners[5][2] = {{p0.x, p0.y}, {p1.x, p0.y}, {p1.x, p1.y}, {p0.x, p1.y}, {p0.x, p0.y}};
  for (const auto& corner : corners) push_vertex(corner, 2, {0.0f, 0.0f}, colour);
  draws.push_back({first, 5, line_strip, 0});
  return true;
}

bool geometry_builder::add_quad(glm::vec2 p0, glm::vec2 p1, glm::vec2 uv0, glm::vec2 uv1, glm::vec4 colour,
                                texture t, const char* method) {
  if (!accept_components(2, method)) return false;
  m_components = 2;
  const uint32_t first = vertex_count_now(2);
  // Corners go in a Z order, not around the edge: the strip's triangles are corners 0-1-2 and
  // 1-2-3, which together cover the rectangle. The `uvs` follow the same order.
  const float corners[4][2] = {{p0.x, p0.y}, {p1.x, p0.y}, {p0.x, p1.y}, {p1.x, p1.y}};
  const glm::vec2 uvs[4] = {{uv0.x, uv0.y}, {uv1.x, uv0.y}, {uv0.x, uv1.y}, {uv1.x, uv1.y}};
  for (int i = 0; i < 4; ++i) push_vertex(corners[i], 2, uvs[i], colour);
  // A default `texture{}` from `add_rect_filled` has id 0, so the white texture leaves the vertex
  // colour unchanged.
  draws.push_back({first, 4, triangle_strip, t.id});
  return true;
}

bool geometry_builder::add_rect_filled(glm::vec2 p0, glm::vec2 p1, glm::vec4 colour) {
  return add_quad(p0, p1, {0.0f, 0.0f}, {0.0f, 0.0f}, colour, texture{}, "add_rect_filled");
}

bool geometry_builder::add_rect_textured(glm::vec2 p0, glm::vec2 p1, texture t) {
  return add_quad(p0, p1, {0.0f, 0.0f}, {1.0f, 1.0f}, white, t, "add_rect_textured");
}

bool geometry_builder::add_rect_textured(glm::vec2 p0, glm::vec2 p1, glm::vec2 uv0, glm::vec2 uv1, texture t) {
  return add_quad(p0, p1, uv0, uv1, white, t, "add_rect_textured");
}

bool geometry_builder::add_line(glm::vec2 p0, glm::vec2 p1, glm::vec4 colour) {
  if (!accept_components(2, "add_line")) return false;
  m_components = 2;
  const uint32_t first = vertex_count_now(2);
  const float ends[2][2] = {{p0.x, p0.y}, {p1.x, p1.y}};
  for (const auto& end : ends) push_vertex(end, 2, {0.0f, 0.0f}, colour);
  draws.push_back({first, 2, line_strip, 0});
  return true;
}

// `uvs` may be null, which gives every point (0, 0); otherwise it must hold two floats for each
// whole point, as nothing is checked here.
bool geometry_builder::add_strip(range points, const float* uvs, uint32_t primitive, glm::vec4 colour, texture t,
                                 int components, const char* method) {
  if (!accept_components(components, method)) return false;
  const uint64_t point_bytes = static_cast<uint64_t>(components) * sizeof(float);
  // Bytes short of a whole point are ignored: 20 bytes of 2D points at 8 bytes each give 2 points.
  // Null data gives none.
  const uint64_t count = points.data != nullptr ? points.size / point_bytes : 0;
  const uint32_t first = vertex_count_now(components);
  // An empty strip leaves the position size open for the next add, though it still records a draw
  // of 0 vertices and returns true.
  if (count > 0) m_components = components;
  const auto* position = static_cast<const float*>(points.data);
  for (uint64_t i = 0; i < count; ++i) {
    const glm::vec2 uv = uvs != nullptr ? glm::vec2{uvs[2 * i], uvs[2 * i + 1]} : glm::vec2{0.0f, 0.0f};
    push_vertex(position + i * static_cast<uint64_t>(components), components, uv, colour);
  }
  draws.push_back({first, static_cast<uint32_t>(count), primitive, t.id});
  return true;
}

bool geometry_builder::add_line_strip(range points, glm::vec4 colour, int components) {
  return add_strip(points, nullptr, line_strip, colour, texture{}, components, "add_line_strip");
}

bool geometry_builder::add_triangle_strip(range points, glm::vec4 colour, int components) {
  return add_strip(points, nullptr, triangle_strip, colour, texture{}, components, "add_triangle_strip");
}

bool geometry_builder::add_triangle_strip(range points, range uvs, texture t, int components) {
  // Any other component count skips this check, which would divide by zero for 0, and is refused
  // and logged by `add_strip`.
  if (components == 2 || components == 3) {
    const uint64_t count = points.data != nullptr ? points.size / (static_cast<uint64_t>(components) * sizeof(float)) : 0;
    // Reading a pair per point from a shorter range would run past the caller's buffer.
    const uint64_t pairs = uvs.data != nullptr ? uvs.size / (2 * sizeof(float)) : 0;
    // For 36 bytes of 3D points, 3 points, `uvs` needs at least 24 bytes. A null `uvs` counts as 0
    // pairs, so it passes only when there are no points.
    if (pairs < count) {
      kavo::core::log()->error("geometry_builder::add_triangle_strip: {} uv pairs for {} points", pairs, count);
      return false;
    }
  }
  return add_strip(points, static_cast<const float*>(uvs.data), triangle_strip, white, t, components,
                   "add_triangle_strip");
}

// The pointers refer to the builder's own storage, so the pass must be done with them before the
// next add or `clear`. Sizes are in bytes: one filled rectangle gives 16 for its draw and 4 * 8 *
// 4 = 128 for its vertices.
void geometry_builder::get_buffers(render_pass_geometry_data& out) const {
  out.draws = draws.data();
  out.draws_size = draws.size() * sizeof(render_pass_geometry_desc);
  out.vertices = vertices.data();
  out.vertices_size = vertices.size() * sizeof(float);
}

void geometry_builder::clear() {
  draws.clear();
  vertices.clear();
  // Back to 0 so that the next shape may choose the other position size.
  m_components = 0;
}

}  // namespace kavo::system
