/*
 * Turns a layout into a byte buffer, a signed row step and a pointer to the bottom row, from which
 * row() reaches each row in either storage order.
 */
#include "tools/ofx_host/host_image.h"

#include <algorithm>
#include <cstring>

namespace kavo::ofx_host {

int component_bytes(const std::string& depth) {
  if (depth == kOfxBitDepthByte) return 1;
  if (depth == kOfxBitDepthShort || depth == kOfxBitDepthHalf) return 2;
  if (depth == kOfxBitDepthFloat) return 4;
  return 0;
}

int component_count(const std::string& components) {
  if (components == kOfxImageComponentRGBA) return 4;
  if (components == kOfxImageComponentRGB) return 3;
  if (components == kOfxImageComponentAlpha) return 1;
  if (components == two_channel_components) return 2;
  return 0;
}

// Each member uses those before it, so the declaration order matters. RGBA float at width 2 gives
// 16-byte pixels and a stride of 32. The extra byte keeps the storage from being empty.
host_image::host_image(const image_layout& layout)
    : layout_(layout),
      pixel_bytes_(static_cast<size_t>(component_bytes(layout.depth) * component_count(layout.components))),
      stride_(static_cast<size_t>(std::max<ptrdiff_t>(
          static_cast<ptrdiff_t>(pixel_bytes_) * std::max(layout.width, 0) + layout.row_padding, 0))),
      row_bytes_(layout.negative_row_bytes ? -static_cast<ptrdiff_t>(stride_) : static_cast<ptrdiff_t>(stride_)),
      storage_(stride_ * static_cast<size_t>(std::max(layout.height, 0)) + 1),
      data_(storage_.data()) {
  // The bottom row is last in memory: with stride 32 and height 3 it starts at byte 64, and
  // stepping by -32 reaches the top row at 0.
  if (layout.negative_row_bytes && layout.height > 0)
    data_ = storage_.data() + stride_ * static_cast<size_t>(layout.height - 1);
}

void host_image::fill(uint8_t value) { std::fill(storage_.begin(), storage_.end(), value); }

bool host_image::row_equals(const host_image& other, int y) const {
  return row_size() == other.row_size() && std::memcmp(row(y), other.row(y), row_size()) == 0;
}

}  // namespace kavo::ofx_host
