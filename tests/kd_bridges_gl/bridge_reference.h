#pragma once
// CPU versions of the bridges' formulas, written apart from their GLSL: the YCbCr matrices from each
// recommendation's Kr and Kb, the test card, and the box average that a half-size linear sample of a
// picture gives.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavo::test {

using rgb = std::array<double, 3>;

struct picture {
  int width = 0;
  int height = 0;
  std::vector<rgb> pixels;  // rows from row 0

  const rgb& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  // The picture at half size: each pixel the mean of a 2 x 2 block (sides even).
  picture half() const;
  // As RGBA8 bytes or RGBA floats; `blue_first` stores blue in the first channel, as frames arrive at
  // the image pass.
  std::vector<uint8_t> rgba8(bool blue_first) const;
  std::vector<float> rgba32f(bool blue_first) const;
};

// Eight flat patches of 4 x 4 (black, white, grey, red, green, blue, yellow, a mixed colour) above four
// rows of ramps, in whole 8-bit codes; `extra_columns` more columns repeat the last one.
picture test_card(int extra_columns = 0);
inline constexpr int card_patches = 8;

// Index 0 BT.601, 1 BT.709, 2 BT.2020.
rgb rgb_to_ycbcr(const rgb& c, int matrix);  // Y in 0..1, Cb and Cr in -0.5..0.5
rgb ycbcr_to_rgb(const rgb& ycc, int matrix);

}  // namespace kavo::test
