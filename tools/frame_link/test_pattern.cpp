/*
 * Fills a packed 8-bit picture with eight colour bars that drift left while a white marker column
 * runs right. The first row is computed pixel by pixel and copied down, so the buffer must hold
 * width * height * bytes_per_pixel bytes.
 */
#include "tools/frame_link/test_pattern.h"

#include <cstring>

namespace kavo::tools {

void draw_moving_bars(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytes_per_pixel, uint64_t frame_index) {
  static constexpr uint8_t bars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                         {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
  if (width == 0 || height == 0) return;
  const size_t row_bytes = size_t{width} * bytes_per_pixel;
  const uint64_t marker = (frame_index * 8) % width;
  // One row is drawn, the others copy it: the pattern is the same on every line.
  uint8_t* row = pixels;
  for (uint32_t x = 0; x < width; ++x) {
    // At width 1920 a bar is 240 pixels wide. Frame 1 adds 4, so x = 236 gives 240 * 8 / 1920 = 1,
    // the second bar.
    const uint8_t* c = bars[((x + frame_index * 4) * 8 / width) % 8];
    uint8_t* p = row + size_t{x} * bytes_per_pixel;
    const bool on_marker = x >= marker && x < marker + 8;
    p[0] = on_marker ? 255 : c[0];
    p[1] = on_marker ? 255 : c[1];
    p[2] = on_marker ? 255 : c[2];
    if (bytes_per_pixel == 4) p[3] = 255;
  }
  for (uint32_t y = 1; y < height; ++y) std::memcpy(pixels + y * row_bytes, row, row_bytes);
}

}  // namespace kavo::tools
