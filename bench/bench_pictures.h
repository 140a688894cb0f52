#pragma once
// Pictures the GPU benchmarks feed their passes: smooth, so no pass meets a special case.
#include <cmath>
#include <cstddef>
#include <vector>

namespace kavo::bench {

// RGBA floats, rows from row 0: red grows along x, green down the rows, blue a slow wave, alpha 1.
inline std::vector<float> smooth_picture_rgba(int width, int height) {
  std::vector<float> pixels(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float* p = &pixels[4 * (static_cast<size_t>(y) * width + x)];
      p[0] = x / float(width - 1);
      p[1] = y / float(height - 1);
      p[2] = 0.5f + 0.4f * std::sin(0.01f * x + 0.02f * y);
      p[3] = 1.0f;
    }
  }
  return pixels;
}

}  // namespace kavo::bench
