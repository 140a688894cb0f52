/*
 * Computes the pixels of the generated pictures straight into a frame buffer that the caller has
 * sized. The three writers share the helpers that widen 8-bit values and store one pixel as either
 * a packed word or separate bytes. They keep no state between calls, so a frame depends only on
 * its arguments. Each reads the stop flag once per row, and a false return leaves the frame partly
 * written.
 */
#include "KavoDisplayCommon/tester/tester_patterns.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "KavoDisplayCommon/tester/color_bars_smpte.h"

namespace kd {
namespace {

// Multiplying first keeps both ends exact: 0 stays 0, 255 gives 1023, and 128 gives 130944 / 255 =
// 513.
uint32_t ten(uint32_t v) { return v * 1023 / 255; }

uint32_t word_of(uint32_t red, uint32_t green, uint32_t blue) {
  return (3u << 30) | (red << 20) | (green << 10) | blue;
}

// Copied rather than assigned through a cast pointer, as a byte address need not be aligned for a
// 32-bit word.
void put_word(uint8_t* at, uint32_t word) { std::memcpy(at, &word, sizeof word); }

void put_bytes(uint8_t* at, int bytes_per_pixel, uint8_t r, uint8_t g, uint8_t b) {
  at[0] = r;
  at[1] = g;
  at[2] = b;
  if (bytes_per_pixel == 4) at[3] = 255;
}

size_t pixel_bytes(const pattern_layout& layout) { return layout.ten_bit ? 4 : static_cast<size_t>(layout.bytes_per_pixel); }

}  // namespace

bool write_gradient(uint8_t* frame, const pattern_layout& layout, int k, int frame_count,
                    const std::atomic<bool>& keep_going) {
  const int w = layout.width, h = layout.height;
  const int base = k * 255 / std::max(frame_count, 1);
  const size_t step = pixel_bytes(layout);
  // A frame one pixel wide or high has no ramp: the divisor stays 1 instead of 0.
  const int green_span = std::max(w - 1, 1), blue_span = std::max(h - 1, 1);
  for (int i = 0; i < h; ++i) {
    if (!keep_going.load(std::memory_order_relaxed)) return false;
    uint8_t* p = frame + static_cast<size_t>(i) * w * step;
    for (int j = 0; j < w; ++j, p += step) {
      // C++ remainders take the sign of the dividend, hence the added 256: base 10 with i XOR j =
      // 20 gives -10, then 246.
      const int v = ((base - (i ^ j) % 255) % 256 + 256) % 256;
      if (layout.ten_bit) {
        // Dividing by the width less one lets red's neighbour green end on full scale: at width
        // 1920 the last column gives 1919 x 1023 / 1919 = 1023.
        put_word(p, word_of(ten(static_cast<uint32_t>(v)), static_cast<uint32_t>(j * 1023 / green_span),
                            static_cast<uint32_t>(1023 - i * 1023 / blue_span)));
      } else {
        put_bytes(p, layout.bytes_per_pixel, static_cast<uint8_t>(v), static_cast<uint8_t>(j * 255 / w),
                  static_cast<uint8_t>(255 - i * 255 / h));
      }
    }
  }
  return true;
}

bool write_color_bars(uint8_t* frame, const pattern_layout& layout, const std::atomic<bool>& keep_going) {
  const int w = layout.width, h = layout.height;
  const uint8_t* bars = kv::color_bars_smpte_data();
  const size_t step = pixel_bytes(layout);
  for (int i = 0; i < h; ++i) {
    if (!keep_going.load(std::memory_order_relaxed)) return false;
    // The row index is scaled before the division, so it stays below the picture's height: at h =
    // 2160, rows 0 and 1 both read source row 0 and row 2159 reads 1079.
    const uint8_t* source_row = bars + static_cast<size_t>(i * kv::color_bars_height / h) * kv::color_bars_width * 3;
    uint8_t* p = frame + static_cast<size_t>(i) * w * step;
    for (int j = 0; j < w; ++j, p += step) {
      const uint8_t* s = source_row + static_cast<size_t>(j * kv::color_bars_width / w) * 3;
      if (layout.ten_bit) {
        put_word(p, word_of(ten(s[0]), ten(s[1]), ten(s[2])));
      } else {
        put_bytes(p, layout.bytes_per_pixel, s[0], s[1], s[2]);
      }
    }
  }
  return true;
}

bool write_sine(uint8_t* frame, const pattern_layout& layout, int k, int frame_count,
                const std::atomic<bool>& keep_going) {
  const int w = layout.width, h = layout.height;
  const double s = std::sin(2.0 * std::numbers::pi * k / std::max(frame_count, 1));
  // Frame 0 has s = 0 and centres the notch at w / 2. At w = 1920, column 970 is then 10 from the
  // centre: 100 / 1920 = 0.052, a 10-bit grey of 53.
  const double x0 = (s * 0.5 + 0.5) * w;
  const size_t step = pixel_bytes(layout);
  const size_t row_bytes = static_cast<size_t>(w) * step;
  // Every row is the same: the first is written, the others copied from it.
  std::vector<uint8_t> row(row_bytes);
  for (int j = 0; j < w; ++j) {
    const double v = std::min((j - x0) * (j - x0) / w, 1.0);
    if (layout.ten_bit) {
      const auto grey = static_cast<uint32_t>(v * 1023);
      put_word(&row[j * step], word_of(grey, grey, grey));
    } else {
      const auto grey = static_cast<uint8_t>(v * 255);
      put_bytes(&row[j * step], layout.bytes_per_pixel, grey, grey, grey);
    }
  }
  for (int i = 0; i < h; ++i) {
    if (!keep_going.load(std::memory_order_relaxed)) return false;
    std::memcpy(frame + static_cast<size_t>(i) * row_bytes, row.data(), row_bytes);
  }
  return true;
}

}  // namespace kd
