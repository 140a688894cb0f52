#include "KavoDisplayCommon/display/pass_target.h"

#include <algorithm>

#include "system/gpu/resource_id.h"

namespace kd {

pass_target pass_target_for(pass_extent frame, pass_extent shown, bool full_size_read) {
  using kavo::system::texture;
  if (full_size_read || shown.width <= 0 || shown.height <= 0) return {frame.width, frame.height, texture::RGBA32F};
  return {std::min(shown.width, frame.width), std::min(shown.height, frame.height), texture::RGBA16F};
}

}  // namespace kd
