/*
 * Draws a test picture as ten-bit RGB codes, turns them into RGBA floats through a lookup table
 * and copies the rows into a host image. The card is drawn once, in the constructor; the bars are
 * drawn anew for each index. The picture stays in picture_ so that first_difference can compare an
 * image with it, which is why draw must have run for the same frame first.
 */
#include "tools/ofx_host/source_pattern.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/frame_link/test_card.h"
#include "tools/frame_link/test_pattern.h"

namespace kavo::ofx_host {
namespace {

constexpr int source_channels = 4;

size_t source_row_floats(int width) { return static_cast<size_t>(width) * source_channels; }

}  // namespace

std::optional<source_kind> source_kind_named(const std::string& name) {
  if (name == "bars") return source_kind::bars;
  if (name == "card") return source_kind::card;
  return std::nullopt;
}

// Rounds to the nearest step the depth can hold: 0.5 at 8 bits is 127.5, which rounds to 128 and
// returns 128/255, about 0.502.
float depth_value(double value, int depth) {
  const double top = std::ldexp(1.0, depth) - 1.0;
  return static_cast<float>(std::round(std::clamp(value, 0.0, 1.0) * top) / top);
}

source_pattern::source_pattern(source_kind kind, int width, int height, int depth)
    : kind_(kind), width_(width), height_(height), picture_(source_row_floats(width) * static_cast<size_t>(height)) {
  // The table must be filled before draw_card, which reads it through write_codes. At depth 8,
  // code 64 gives 64/1023 x 255 = 15.95, so 16/255 is stored.
  for (size_t code = 0; code < values_.size(); ++code) values_[code] = depth_value(static_cast<double>(code) / 1023.0, depth);
  if (kind_ == source_kind::card) draw_card();
}

void source_pattern::draw(uint64_t index, host_image& image) {
  if (kind_ == source_kind::bars) draw_bars(index);
  const auto& layout = image.layout();
  const size_t bytes = source_row_floats(width_) * sizeof(float);
  if (layout.width != width_ || layout.height != height_ || image.row_size() != bytes) return;
  // Rows are flipped: with height 4 and y1 0, picture row 0 goes to image row 3.
  for (int y = 0; y < height_; ++y) std::memcpy(image.row(layout.y1 + height_ - 1 - y), picture_row(y), bytes);
}

std::optional<int> source_pattern::first_difference(const host_image& image) const {
  const auto& layout = image.layout();
  const size_t bytes = source_row_floats(width_) * sizeof(float);
  // An image of another size or row length counts as differing at row 0, since its rows cannot be
  // compared.
  if (layout.width != width_ || layout.height != height_ || image.row_size() != bytes) return 0;
  for (int y = 0; y < height_; ++y)
    if (std::memcmp(image.row(layout.y1 + height_ - 1 - y), picture_row(y), bytes) != 0) return y;
  return std::nullopt;
}

// The frame tools' 8-bit bars are video-range codes (16 and 235), which are 64 and 940 in ten bits: four
// times the 8-bit code. Every row is the same, so one is drawn and copied.
void source_pattern::draw_bars(uint64_t index) {
  std::vector<uint8_t> bytes(static_cast<size_t>(width_) * 3);
  tools::draw_moving_bars(bytes.data(), static_cast<uint32_t>(width_), 1, 3, index);
  std::vector<uint16_t> codes(bytes.size());
  std::transform(bytes.begin(), bytes.end(), codes.begin(), [](uint8_t v) { return static_cast<uint16_t>(v * 4); });
  write_codes(codes.data(), picture_.data());
  for (int y = 1; y < height_; ++y) std::copy_n(picture_.data(), source_row_floats(width_), picture_row(y));
}

void source_pattern::draw_card() {
  std::vector<uint16_t> codes(static_cast<size_t>(width_) * 3);
  const auto patches = tools::test_card_patches(width_, height_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) std::copy_n(tools::test_card_background, 3, codes.data() + static_cast<size_t>(x) * 3);
    for (const auto& patch : patches) {
      // Patches are laid down in list order, so a later one covers an earlier one where they
      // overlap.
      if (y < patch.y || y >= patch.y + patch.height) continue;
      for (int x = patch.x; x < patch.x + patch.width; ++x) std::copy_n(patch.code, 3, codes.data() + static_cast<size_t>(x) * 3);
    }
    write_codes(codes.data(), picture_row(y));
  }
}

void source_pattern::write_codes(const uint16_t* codes, float* row) const {
  for (int x = 0; x < width_; ++x) {
    // Codes above 1023 are held to 1023, the code that stands for full scale in the table.
    for (int c = 0; c < 3; ++c) row[x * source_channels + c] = values_[std::min<uint16_t>(codes[x * 3 + c], 1023)];
    row[x * source_channels + 3] = 1.0f;
  }
}

float* source_pattern::picture_row(int y) { return picture_.data() + source_row_floats(width_) * static_cast<size_t>(y); }

const float* source_pattern::picture_row(int y) const {
  return picture_.data() + source_row_floats(width_) * static_cast<size_t>(y);
}

}  // namespace kavo::ofx_host
