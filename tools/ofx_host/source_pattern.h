#pragma once
// What kavo-ofx-host renders through the effect: a picture of 10-bit RGB codes (the moving bars of the
// frame tools, or the patch card of tools/frame_link/test_card.h) written into the source image as float
// RGBA, each value the nearest code of `depth` bits, alpha 1. The image's rows are stored bottom first,
// as OpenFX stores them, so the picture's top row is the image's last.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/ofx_host/host_image.h"

namespace kavo::ofx_host {

enum class source_kind { bars, card };

// "bars" or "card"; nothing for any other name.
std::optional<source_kind> source_kind_named(const std::string& name);

inline constexpr int min_source_depth = 1;
inline constexpr int max_source_depth = 16;

// `value` (clamped to 0..1) as the nearest code of `depth` bits, back in 0..1:
// round(value * (2^depth - 1)) / (2^depth - 1).
float depth_value(double value, int depth);

class source_pattern {
 public:
  // `depth` within min_source_depth..max_source_depth.
  source_pattern(source_kind kind, int width, int height, int depth);

  // Frame `index` into `image`, a float RGBA image of the pattern's size (any other is left alone).
  void draw(uint64_t index, host_image& image);
  // The first picture row (top first) where `image` differs from the frame drawn last; nothing when
  // every pixel is the same to the bit.
  std::optional<int> first_difference(const host_image& image) const;

 private:
  void draw_bars(uint64_t index);
  void draw_card();
  void write_codes(const uint16_t* codes, float* row) const;  // one row of 10-bit RGB codes
  float* picture_row(int y);
  const float* picture_row(int y) const;

  source_kind kind_;
  int width_;
  int height_;
  std::array<float, 1024> values_;  // each 10-bit code's value at the pattern's depth
  std::vector<float> picture_;      // RGBA, rows top first
};

}  // namespace kavo::ofx_host
