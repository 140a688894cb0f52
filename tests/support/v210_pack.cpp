/*
 * Turns 10-bit RGB pixels into Y, Cb and Cr codes and packs such codes into V210 words. Packing
 * lays each row out as one sequence of components, then folds every three into a word.
 */
#include "tests/support/v210_pack.h"

#include <algorithm>
#include <cmath>

namespace kavo::test {

std::vector<uint32_t> pack_v210(const v210_codes& f, int padding) {
  std::vector<uint32_t> words;
  words.reserve(static_cast<size_t>(f.words_per_row()) * f.height);
  for (int y = 0; y < f.height; ++y) {
    // Filling with padding first leaves it wherever no pixel writes: a 50-pixel row has 64 words,
    // so 192 components, of which 25 pairs set the first 100.
    std::vector<int> sequence(static_cast<size_t>(f.words_per_row()) * 3, padding);
    for (int p = 0; p < f.pairs(); ++p) {
      sequence[4 * p] = f.cb(p, y);
      sequence[4 * p + 1] = f.y_code(2 * p, y);
      sequence[4 * p + 2] = f.cr(p, y);
      // An odd width leaves the last pair without a second pixel, so that slot keeps the padding.
      if (2 * p + 1 < f.width) sequence[4 * p + 3] = f.y_code(2 * p + 1, y);
    }
    for (int w = 0; w < f.words_per_row(); ++w) {
      words.push_back(static_cast<uint32_t>(sequence[3 * w]) | static_cast<uint32_t>(sequence[3 * w + 1]) << 10 |
                      static_cast<uint32_t>(sequence[3 * w + 2]) << 20);
    }
  }
  return words;
}

ycbcr_codes bt709_video_ycbcr(int r, int g, int b) {
  constexpr double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;
  const double rf = r / 1023.0, gf = g / 1023.0, bf = b / 1023.0;
  const double luma = kr * rf + kg * gf + kb * bf;
  // The divisor brings the difference to -0.5..0.5: pure blue gives 0.9278 / 1.8556 = 0.5, hence
  // code 512 + 448 = 960.
  const double cb = (bf - luma) / (2.0 * (1.0 - kb));
  const double cr = (rf - luma) / (2.0 * (1.0 - kr));
  const auto code = [](double v, int low, int high) { return std::clamp(static_cast<int>(std::lround(v)), low, high); };
  return {code(64 + 876 * luma, 4, 1019), code(512 + 896 * cb, 4, 1019), code(512 + 896 * cr, 4, 1019)};
}

v210_codes v210_from_rgb(int width, int height, const std::vector<rgb10>& pixels) {
  v210_codes f;
  f.width = width;
  f.height = height;
  for (const rgb10& p : pixels) f.luma.push_back(bt709_video_ycbcr(p.r, p.g, p.b).y);
  for (int y = 0; y < height; ++y)
    for (int pair = 0; pair < f.pairs(); ++pair) {
      const rgb10& first = pixels[static_cast<size_t>(y) * width + 2 * pair];
      const ycbcr_codes c = bt709_video_ycbcr(first.r, first.g, first.b);
      f.chroma.push_back(c.cb);
      f.chroma.push_back(c.cr);
    }
  return f;
}

}  // namespace kavo::test
