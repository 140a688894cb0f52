#pragma once
// Images in the test host's memory, laid out as a host may lay them out: any bounds origin, rows
// padded, rows stored top row first (negative row bytes), and as a faulty host may: rows shorter
// than the bounds' width (negative padding). The data pointer OpenFX hands out is the first pixel of
// the bounds' bottom row.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "OFX/api/ofx_core.h"
#include "OFX/api/ofx_image_effect.h"

namespace kavo::ofx_host {

struct image_layout {
  std::string depth = kOfxBitDepthFloat;
  std::string components = kOfxImageComponentRGBA;
  int x1 = 0;
  int y1 = 0;
  int width = 0;
  int height = 0;
  int row_padding = 0;              // bytes after each row; negative: rows that many bytes short
  bool negative_row_bytes = false;  // rows stored top row first
};

// Components of the host's own, two per pixel, which a plug-in can know only by their name.
inline constexpr const char* two_channel_components = "org.kavodisplay.ofx-host.ComponentsXY";

int component_bytes(const std::string& depth);       // 0 for an unknown depth
int component_count(const std::string& components);  // 0 for unknown components

class host_image {
 public:
  explicit host_image(const image_layout& layout);

  const image_layout& layout() const { return layout_; }
  OfxRectI bounds() const { return {layout_.x1, layout_.y1, layout_.x1 + layout_.width, layout_.y1 + layout_.height}; }
  size_t pixel_bytes() const { return pixel_bytes_; }
  size_t row_size() const { return pixel_bytes_ * static_cast<size_t>(layout_.width); }  // without padding
  ptrdiff_t row_bytes() const { return row_bytes_; }
  uint8_t* data() { return data_; }  // the bottom row's first pixel
  // Row `y` of the bounds (y1 <= y < y2), its first pixel.
  uint8_t* row(int y) { return data_ + static_cast<ptrdiff_t>(y - layout_.y1) * row_bytes_; }
  const uint8_t* row(int y) const { return data_ + static_cast<ptrdiff_t>(y - layout_.y1) * row_bytes_; }
  std::vector<uint8_t>& storage() { return storage_; }

  // Every byte, padding included.
  void fill(uint8_t value);
  // The pixel bytes of row `y` equal those of `other` (same width and pixel size).
  bool row_equals(const host_image& other, int y) const;

  // What the host says about the image, which a test may make disagree with its clip.
  std::string field = kOfxImageFieldNone;

 private:
  image_layout layout_;
  size_t pixel_bytes_;
  size_t stride_;
  ptrdiff_t row_bytes_;
  std::vector<uint8_t> storage_;
  uint8_t* data_;
};

}  // namespace kavo::ofx_host
