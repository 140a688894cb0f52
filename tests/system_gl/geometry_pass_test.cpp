// Geometry passes with the built-in geometry program: what the geometry builder collects lands on the
// pixels it names, row 0 at the top, and the pass refuses draws that reach past their vertices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "system/geometry/geometry_builder.h"
#include "system/gpu/render_system.h"
#include "system/passes/geometry_pass_desc.h"
#include "tests/system_gl/builtin_pass_services.h"

namespace {
using namespace kavo::system;
using kavo::test::builtin_pass_services;

constexpr int width = 48;
constexpr int height = 32;

std::vector<float> draw(builtin_pass_services& gpu, const geometry_builder& builder) {
  const texture target = kavo::test::float_target(width, height);
  render_pass_geom_desc desc;
  desc.destination = target.id;
  desc.position_format = builder.position_format();
  desc.name = "geometry";
  EXPECT_TRUE(gpu.run_pass([&] { gpu.renderer->render_pass_geometry(desc, builder); }));
  auto pixels = kavo::test::read_pixels(target, width, height);
  gpu.resources->release(target);
  return pixels;
}

const float* pixel(const std::vector<float>& pixels, int x, int y) { return &pixels[4 * (y * width + x)]; }

using pixel_set = std::set<std::pair<int, int>>;

pixel_set lit(const std::vector<float>& pixels) {
  pixel_set out;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (pixel(pixels, x, y)[3] > 0.0f) out.insert({x, y});
    }
  }
  return out;
}

pixel_set block(int x0, int y0, int x1, int y1) {  // [x0, x1) x [y0, y1)
  pixel_set out;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) out.insert({x, y});
  }
  return out;
}

TEST(geometry_pass, filled_and_textured_rectangles_and_triangle_strips_cover_exactly_their_pixels) {
  builtin_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  const glm::vec4 red{1, 0, 0, 1};
  // A 2x1 texture: left texel green, right texel blue (nearest).
  const std::vector<float> texels = {0, 1, 0, 1, 0, 0, 1, 1};
  const texture two_texels = kavo::test::float_texture(texels, 2, 1, false);
  const float strip_points[8] = {30, 20, 40, 20, 30, 30, 40, 30};
  struct shape_case {
    const char* name;
    std::function<void(geometry_builder&)> build;
    pixel_set expected;
  };
  const shape_case cases[] = {
      {"filled rectangle", [&](geometry_builder& b) { b.add_rect_filled({10, 10}, {20, 15}, red); }, block(10, 10, 20, 15)},
      {"rectangle at the top-left corner", [&](geometry_builder& b) { b.add_rect_filled({0, 0}, {3, 2}, red); },
       block(0, 0, 3, 2)},
      {"textured rectangle", [&](geometry_builder& b) { b.add_rect_textured({4, 20}, {12, 24}, two_texels); },
       block(4, 20, 12, 24)},
      {"triangle strip", [&](geometry_builder& b) { b.add_triangle_strip({(void*)strip_points, sizeof strip_points}, red, 2); },
       block(30, 20, 40, 30)},
  };
  for (const shape_case& c : cases) {
    SCOPED_TRACE(c.name);
    geometry_builder builder;
    c.build(builder);
    const auto pixels = draw(gpu, builder);
    EXPECT_EQ(lit(pixels), c.expected);
  }
  // The textured rectangle: u follows x, so its left half samples the green texel.
  geometry_builder builder;
  builder.add_rect_textured({4, 20}, {12, 24}, two_texels);
  const auto pixels = draw(gpu, builder);
  EXPECT_EQ(pixel(pixels, 5, 21)[1], 1.0f);
  EXPECT_EQ(pixel(pixels, 10, 21)[2], 1.0f);
  gpu.resources->release(two_texels);
}

TEST(geometry_pass, lines_and_outlines_run_along_the_pixels_they_name) {
  builtin_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  const glm::vec4 white{1, 1, 1, 1};
  geometry_builder builder;
  // Through pixel centres: row 3 from column 2 to 20, column 30 from row 4 to 25, an outline whose
  // corners are the centres of (5, 10) and (15, 20), and a strip with a corner.
  builder.add_line({2.5f, 3.5f}, {20.5f, 3.5f}, white);
  builder.add_line({30.5f, 4.5f}, {30.5f, 25.5f}, white);
  builder.add_rect({5.5f, 10.5f}, {15.5f, 20.5f}, white);
  const float strip[6] = {35.5f, 10.5f, 45.5f, 10.5f, 45.5f, 20.5f};
  builder.add_line_strip({(void*)strip, sizeof strip}, white, 2);
  const auto pixels = draw(gpu, builder);
  const pixel_set drawn = lit(pixels);

  // Each segment runs between pixel centres; whether its end pixels are drawn is the rasteriser's
  // choice (the diamond-exit rule leaves corners to it), so those may be lit but need not be, and
  // every pixel between them must be.
  struct segment {
    int x0, y0, x1, y1;
  };
  const segment segments[] = {{2, 3, 20, 3},   {30, 4, 30, 25},  {5, 10, 15, 10}, {15, 10, 15, 20},
                              {15, 20, 5, 20}, {5, 20, 5, 10},   {35, 10, 45, 10}, {45, 10, 45, 20}};
  pixel_set required;
  pixel_set allowed;
  for (const segment& line : segments) {
    const int steps = std::max(std::abs(line.x1 - line.x0), std::abs(line.y1 - line.y0));
    for (int i = 0; i <= steps; ++i) {
      const std::pair<int, int> p{line.x0 + (line.x1 - line.x0) * i / steps, line.y0 + (line.y1 - line.y0) * i / steps};
      allowed.insert(p);
      if (i > 0 && i < steps) required.insert(p);
    }
  }
  for (const auto& p : required) EXPECT_TRUE(drawn.count(p)) << p.first << "," << p.second;
  for (const auto& p : drawn) EXPECT_TRUE(allowed.count(p)) << "stray pixel " << p.first << "," << p.second;
}

TEST(geometry_pass, a_draw_that_reaches_past_its_vertices_ends_the_pass) {
  builtin_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  geometry_builder builder;
  builder.add_rect_filled({0, 0}, {10, 10}, {1, 0, 0, 1});
  builder.draws.push_back({2, 8, 0, 0});  // 4 vertices exist
  kavo::test::log_capture log;
  const auto pixels = draw(gpu, builder);
  EXPECT_TRUE(lit(pixels).empty());
  EXPECT_EQ(log.count("render_pass_geometry_backend: draw 1 reads vertices"), 1u) << log.text();
}

}  // namespace
