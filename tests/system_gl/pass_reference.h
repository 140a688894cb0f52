#pragma once
// CPU versions of the built-in passes' formulas, written apart from the GLSL, to check what the GPU
// draws: the test card, a clamp-to-edge bilinear sampler and each filter per output pixel.
#include <array>
#include <vector>

namespace kavo::test {

using rgba = std::array<float, 4>;

struct image {
  int width = 0;
  int height = 0;
  std::vector<float> pixels;  // RGBA, rows from row 0

  rgba texel(int x, int y) const;  // clamped to the edge
  rgba sample(float u, float v) const;  // bilinear, clamp to edge, texel centres at (i + 0.5) / size
  rgba at(int x, int y) const { return texel(x, y); }
};

// 64 x 36 smooth gradients: red grows along x, green down the rows, blue a slow wave, alpha along x.
image test_card(int width = 64, int height = 36);
// Black and white squares of `cell` texels: the hard edges a sharpening filter overshoots.
image checkerboard(int width, int height, int cell);

struct convert_reference {
  bool flip_x = false, flip_y = false, flip_rgb = false, clamp_rgb = false, scale_to_range = false;
  float clamp_range[2] = {0.0f, 1.0f};
  float image_aspect[2] = {0.0f, 0.0f};
  float render_aspect[2] = {0.0f, 0.0f};
  bool rotate_cw = false, rotate_ccw = false;
};
image convert(const image& source, const convert_reference& settings, int width, int height);

// `du`, `dv` move every output pixel's coordinate (in texels of the source).
image downsample(const image& source, int filter_type, int width, int height, float du = 0.0f, float dv = 0.0f);
// The kernels' tap window jumps by a texel where a coordinate lands exactly on a texel edge, and the
// GPU's interpolated coordinate may fall on either side of it: per pixel, the smaller difference to
// the reference taken just before and just after the edge.
float edge_tolerant_difference(const image& source, int filter_type, int width, int height, const std::vector<float>& got);
image lanczos_two_pass(const image& source, int width, int height);
image gaussian_blur(const image& source, int radius, float sigma, int width, int height);

// Largest difference over the RGB channels (and alpha when asked).
float max_difference(const image& expected, const std::vector<float>& got, bool with_alpha = false);

}  // namespace kavo::test
