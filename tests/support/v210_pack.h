#pragma once
// V210 (packed 10-bit 4:2:2) frames encoded on the CPU for the tests: rows of 32-bit words, each
// holding three 10-bit components of the sequence Cb0 Y0 Cr0 Y1 Cb2 Y2 ... in bits 0-9, 10-19 and
// 20-29, 32 words for every started group of 48 pixels.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavo::test {

struct v210_codes {
  int width = 0;
  int height = 0;
  std::vector<int> luma;    // a code per pixel, rows from row 0
  std::vector<int> chroma;  // Cb, Cr codes per pixel pair ((width + 1) / 2 pairs a row)

  int words_per_row() const { return (width + 47) / 48 * 32; }
  int pairs() const { return (width + 1) / 2; }
  int y_code(int x, int y) const { return luma[static_cast<size_t>(y) * width + x]; }
  int cb(int pair, int y) const { return chroma[(static_cast<size_t>(y) * pairs() + pair) * 2]; }
  int cr(int pair, int y) const { return chroma[(static_cast<size_t>(y) * pairs() + pair) * 2 + 1]; }
};

// The rows' words; every component past a row's last pixel is `padding`.
std::vector<uint32_t> pack_v210(const v210_codes& codes, int padding = 0);

struct ycbcr_codes {
  int y, cb, cr;
};
// A 10-bit R'G'B' code triple in BT.709 video range (Y 64..940, Cb and Cr 64..960), rounded.
ycbcr_codes bt709_video_ycbcr(int r, int g, int b);

// A picture given as 10-bit R'G'B' codes per pixel, in BT.709 video range; each pair's chroma is its
// first pixel's (flat areas keep their colour exactly).
struct rgb10 {
  int r, g, b;
};
v210_codes v210_from_rgb(int width, int height, const std::vector<rgb10>& pixels);

}  // namespace kavo::test
