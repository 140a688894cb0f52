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
  return 0;
}

host_image::host_image(const image_spec& spec)
    : spec_(spec),
      pixel_bytes_(static_cast<size_t>(component_bytes(spec.depth) * component_count(spec.components))),
      stride_(pixel_bytes_ * static_cast<size_t>(std::max(spec.width, 0)) + static_cast<size_t>(std::max(spec.row_padding, 0))),
      row_bytes_(spec.negative_row_bytes ? -static_cast<ptrdiff_t>(stride_) : static_cast<ptrdiff_t>(stride_)),
      storage_(stride_ * static_cast<size_t>(std::max(spec.height, 0)) + 1),
      data_(storage_.data()) {
  if (spec.negative_row_bytes && spec.height > 0) data_ = storage_.data() + stride_ * static_cast<size_t>(spec.height - 1);
}

void host_image::fill(uint8_t value) { std::fill(storage_.begin(), storage_.end(), value); }

bool host_image::row_equals(const host_image& other, int y) const {
  return row_size() == other.row_size() && std::memcmp(row(y), other.row(y), row_size()) == 0;
}

}  // namespace kavo::ofx_host
