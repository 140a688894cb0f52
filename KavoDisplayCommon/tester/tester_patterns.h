#pragma once
// The test-pattern source's pictures, one frame at a time. An 8-bit pixel (row i, column j) is bytes
// bpp x (i x w + j) ..: red, green, blue and, at 4 bytes per pixel, 255 (the frame link's RGB8U). A
// 10-bit pixel is the little-endian word i x w + j with blue in bits 0-9, green in 10-19, red in 20-29
// and bits 30-31 set (BGRA_2_10_10_10, as the plug-in writes it and the display reads it). ten(v) is an
// 8-bit value v as 10 bits: v x 1023 / 255, rounded down.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kd {

struct pattern_layout {
  int width = 0;
  int height = 0;
  int bytes_per_pixel = 4;  // 8-bit frames: 3 or 4
  bool ten_bit = false;

  size_t bytes() const { return size_t(width) * size_t(height) * size_t(ten_bit ? 4 : bytes_per_pixel); }
};

// Each writer fills a frame of layout.bytes() bytes row by row and gives up between rows once `keep_going`
// is false (returning false), so a source that stops never waits for a whole generation.

// Frame k of `frame_count`: base = k x 255 / frame_count; red v = (base - ((i XOR j) mod 255)) mod 256
// (the mathematical modulo, never negative), green a ramp along the row, blue a ramp falling down the
// rows.
bool write_gradient(uint8_t* frame, const pattern_layout& layout, int k, int frame_count,
                    const std::atomic<bool>& keep_going);
// The colour-bar picture scaled to the layout by nearest neighbour: source row i x 1080 / h, column
// j x 1920 / w.
bool write_color_bars(uint8_t* frame, const pattern_layout& layout, const std::atomic<bool>& keep_going);
// Frame k of `frame_count`: a dark vertical notch centred at x0 = (sin(2 pi k / frame_count) x 0.5 + 0.5)
// x w, grey v = min((j - x0)^2 / w, 1) in every channel and row.
bool write_sine(uint8_t* frame, const pattern_layout& layout, int k, int frame_count,
                const std::atomic<bool>& keep_going);

}  // namespace kd
