/*
 * Computes on the CPU, in double precision, the pictures and colours that the bridges' output can
 * be compared with. A test card is built as RGB in 0..1, can be halved, and is then packed into
 * bytes or floats for upload. The two colour functions work on one pixel at a time and share only
 * the matrix index, which must be 0, 1 or 2 because it indexes the tables directly. Nothing here
 * clamps, so values outside the range pass through.
 */
#include "tests/kd_bridges_gl/bridge_reference.h"

#include <algorithm>
#include <cmath>

namespace kavo::test {
namespace {

constexpr double kr[3] = {0.299, 0.2126, 0.2627};
constexpr double kb[3] = {0.114, 0.0722, 0.0593};

}  // namespace

picture picture::half() const {
  picture out{width / 2, height / 2, {}};
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      rgb sum{0, 0, 0};
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          // Each of the four pixels adds a quarter, so the sum is already the mean. The pixels are
          // appended row by row, the order at() relies on.
          for (int c = 0; c < 3; ++c) sum[c] += at(2 * x + dx, 2 * y + dy)[c] / 4.0;
        }
      }
      out.pixels.push_back(sum);
    }
  }
  return out;
}

std::vector<uint8_t> picture::rgba8(bool blue_first) const {
  std::vector<uint8_t> bytes;
  for (const rgb& p : pixels) {
    const rgb ordered = blue_first ? rgb{p[2], p[1], p[0]} : p;
    // Rounding brings back the exact code of a test card value: 128 / 255 times 255 gives 128 even
    // if the product falls just below it. Values must lie in 0..1, as the cast to a byte does not
    // clamp.
    for (const double c : ordered) bytes.push_back(static_cast<uint8_t>(std::lround(c * 255.0)));
    bytes.push_back(255);
  }
  return bytes;
}

std::vector<float> picture::rgba32f(bool blue_first) const {
  std::vector<float> values;
  for (const rgb& p : pixels) {
    const rgb ordered = blue_first ? rgb{p[2], p[1], p[0]} : p;
    for (const double c : ordered) values.push_back(static_cast<float>(c));
    values.push_back(1.0f);
  }
  return values;
}

picture test_card(int extra_columns) {
  static const int patches[card_patches][3] = {{0, 0, 0},     {255, 255, 255}, {128, 128, 128}, {255, 0, 0},
                                               {0, 255, 0},   {0, 0, 255},     {255, 255, 0},   {64, 160, 200}};
  picture card{4 * card_patches + extra_columns, 8, {}};
  for (int y = 0; y < card.height; ++y) {
    for (int x = 0; x < card.width; ++x) {
      // Columns past 31 reuse column 31, so extra columns never index beyond the last patch. In
      // row 4 that column holds the codes 248, 7 and (1240 + 68) % 256 = 28.
      const int column = std::min(x, 4 * card_patches - 1);
      int code[3];
      if (y < 4) {
        std::copy(patches[column / 4], patches[column / 4] + 3, code);
      } else {
        code[0] = column * 8;
        code[1] = 255 - column * 8;
        code[2] = (column * 40 + y * 17) % 256;
      }
      card.pixels.push_back({code[0] / 255.0, code[1] / 255.0, code[2] / 255.0});
    }
  }
  return card;
}

rgb rgb_to_ycbcr(const rgb& c, int matrix) {
  const double y = kr[matrix] * c[0] + (1.0 - kr[matrix] - kb[matrix]) * c[1] + kb[matrix] * c[2];
  // The divisors bring both differences to -0.5..0.5: for pure blue, Y equals Kb and Cb is (1 -
  // Kb) / (2 (1 - Kb)) = 0.5.
  return {y, (c[2] - y) / (2.0 * (1.0 - kb[matrix])), (c[0] - y) / (2.0 * (1.0 - kr[matrix]))};
}

rgb ycbcr_to_rgb(const rgb& ycc, int matrix) {
  // The inverse matrices' published coefficients, not derived here from Kr and Kb as the shader does.
  constexpr double cr_to_r[3] = {1.402, 1.5748, 1.4746};
  // The green factors are rounded to six decimals, so a round trip through both functions is close
  // but not exact.
  constexpr double cb_to_g[3] = {-0.344136, -0.187324, -0.164553};
  constexpr double cr_to_g[3] = {-0.714136, -0.468124, -0.571353};
  constexpr double cb_to_b[3] = {1.772, 1.8556, 1.8814};
  return {ycc[0] + cr_to_r[matrix] * ycc[2], ycc[0] + cb_to_g[matrix] * ycc[1] + cr_to_g[matrix] * ycc[2],
          ycc[0] + cb_to_b[matrix] * ycc[1]};
}

}  // namespace kavo::test
