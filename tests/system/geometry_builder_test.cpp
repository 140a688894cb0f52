// The geometry builder's vertex and draw lists: layouts, first vertices, strips of 2 and 3 components,
// and the additions it refuses.
#include <gtest/gtest.h>

#include "system/geometry/geometry_builder.h"
#include "system/passes/render_pass_desc.h"

namespace {
using namespace kavo::system;

// Lets a test write an expected draw as first vertex, vertex count, primitive and texture, and
// compares these four fields alone.
bool same_draw(const render_pass_geometry_desc& a, const render_pass_geometry_desc& b) {
  return a.first_vertex == b.first_vertex && a.vertex_count == b.vertex_count && a.primitive == b.primitive &&
         a.texture == b.texture;
}

TEST(geometry_builder, rectangles_and_lines_lay_out_8_float_vertices_with_their_draws) {
  geometry_builder builder;
  const glm::vec4 red{1, 0, 0, 1};
  builder.add_rect_filled({0, 0}, {10, 5}, red);
  builder.add_line({1, 2}, {3, 4}, red);
  builder.add_rect({0, 0}, {10, 5}, red);
  builder.add_rect_textured({0, 0}, {1, 1}, texture{7});
  ASSERT_EQ(builder.draws.size(), 4u);
  // Each first vertex is the sum of the counts before it: 0, 0 + 4 = 4, 4 + 2 = 6, 6 + 5 = 11, and
  // 15 in all. The outline has five vertices because a line strip must come back to its first
  // corner to close.
  EXPECT_TRUE(same_draw(builder.draws[0], {0, 4, render_pass_desc::triangle_strip, 0}));
  EXPECT_TRUE(same_draw(builder.draws[1], {4, 2, render_pass_desc::line_strip, 0}));
  EXPECT_TRUE(same_draw(builder.draws[2], {6, 5, render_pass_desc::line_strip, 0}));
  EXPECT_TRUE(same_draw(builder.draws[3], {11, 4, render_pass_desc::triangle_strip, 7}));
  // In a vertex of 8 floats the position is at 0 and 1, the texture coordinates at 2 and 3 and the
  // colour from 4 on; the offsets below rely on it.
  ASSERT_EQ(builder.vertices.size(), 15u * 8u);
  // Filled rectangle corner order (p0.x, p0.y), (p1.x, p0.y), (p0.x, p1.y), (p1.x, p1.y).
  const float* second = &builder.vertices[8];
  EXPECT_EQ(second[0], 10.0f);
  EXPECT_EQ(second[1], 0.0f);
  EXPECT_EQ(second[4], 1.0f);  // red
  // Textured: the vertex at (1, 0) samples (1, 0), the one at (0, 1) samples (0, 1), colour white.
  const float* textured = &builder.vertices[11 * 8];
  EXPECT_EQ(textured[8 + 2], 1.0f);
  EXPECT_EQ(textured[8 + 3], 0.0f);
  EXPECT_EQ(textured[16 + 2], 0.0f);
  EXPECT_EQ(textured[16 + 3], 1.0f);
  EXPECT_EQ(textured[16 + 5], 1.0f);

  render_pass_geometry_data data;
  builder.get_buffers(data);
  // The sizes are in bytes: 16 for a draw, and 32 for a vertex of 8 floats.
  EXPECT_EQ(data.draws_size, 4u * 16u);
  EXPECT_EQ(data.vertices_size, 15u * 32u);
  builder.clear();
  builder.get_buffers(data);
  EXPECT_EQ(data.draws_size, 0u);
  EXPECT_EQ(data.vertices_size, 0u);
}

TEST(geometry_builder, strips_take_their_point_count_from_the_range_and_components) {
  const float points[6] = {1, 2, 3, 4, 5, 6};  // 24 bytes
  const glm::vec4 colour{0.5f, 0.5f, 0.5f, 1};
  struct strip_case {
    int components;
    uint64_t bytes;
    uint32_t vertices;
    size_t floats;
  };
  // With 2 components a point takes 8 bytes, so 24 bytes give 3 points of 8 floats each. With 3 it
  // takes 12, giving 2 points of 9 floats, as the position is one float longer. 4 bytes hold no
  // whole point, yet the strip is accepted and adds a draw of no vertices.
  const strip_case cases[] = {{2, 24, 3, 24}, {3, 24, 2, 18}, {2, 4, 0, 0}};
  for (const strip_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.components << " components, " << c.bytes << " bytes");
    geometry_builder builder;
    ASSERT_TRUE(builder.add_line_strip({(void*)points, c.bytes}, colour, c.components));
    ASSERT_EQ(builder.draws.size(), 1u);
    EXPECT_EQ(builder.draws[0].vertex_count, c.vertices);
    EXPECT_EQ(builder.vertices.size(), c.floats);
  }
  const float uvs[6] = {0, 0, 1, 0, 0, 1};
  geometry_builder builder;
  ASSERT_TRUE(builder.add_triangle_strip({(void*)points, sizeof points}, {(void*)uvs, sizeof uvs}, texture{3}, 2));
  EXPECT_EQ(builder.vertices[8 + 2], 1.0f);  // the second point's u
  EXPECT_TRUE(same_draw(builder.draws[0], {0, 3, render_pass_desc::triangle_strip, 3}));
}

TEST(geometry_builder, refuses_short_uv_ranges_and_mixed_position_sizes) {
  const float points[6] = {1, 2, 3, 4, 5, 6};
  const float uvs[4] = {0, 0, 1, 0};  // two pairs for three points
  const glm::vec4 white{1, 1, 1, 1};
  geometry_builder builder;
  EXPECT_FALSE(builder.add_triangle_strip({(void*)points, sizeof points}, {(void*)uvs, sizeof uvs}, texture{1}, 2));
  // A refused strip must leave both lists untouched, so the lengths have to be checked before
  // anything is appended.
  EXPECT_TRUE(builder.draws.empty());
  EXPECT_TRUE(builder.vertices.empty());

  ASSERT_TRUE(builder.add_rect_filled({0, 0}, {1, 1}, white));
  // All vertices of a builder share one layout, so the first addition settles whether they have 8
  // or 9 floats until clear.
  EXPECT_FALSE(builder.add_line_strip({(void*)points, sizeof points}, white, 3)) << "3D points after 2D vertices";
  EXPECT_EQ(builder.draws.size(), 1u);
  EXPECT_FALSE(builder.add_line_strip({(void*)points, sizeof points}, white, 4));

  geometry_builder three_d;
  ASSERT_TRUE(three_d.add_triangle_strip({(void*)points, sizeof points}, white, 3));
  EXPECT_EQ(three_d.position_format(), 1);
  EXPECT_FALSE(three_d.add_rect({0, 0}, {1, 1}, white)) << "a 2D rectangle after 3D vertices";
  three_d.clear();
  EXPECT_TRUE(three_d.add_rect({0, 0}, {1, 1}, white)) << "clear forgets the position size";
}

}  // namespace
