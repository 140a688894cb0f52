/*
 * Chooses between the frame's own size and the shown size, each with its texel format.
 */
#include "KavoDisplayCommon/display/pass_target.h"

#include "system/gpu/resource_id.h"

namespace kd {

pass_target pass_target_for(pass_extent frame, pass_extent shown, bool full_size_read) {
  using kavo::system::texture;
  // Both sides must shrink: 1920x1080 shown at 1920x540 stays at full size.
  const bool reduced = shown.width > 0 && shown.height > 0 && shown.width < frame.width && shown.height < frame.height;
  if (full_size_read || !reduced) return {frame.width, frame.height, texture::RGBA32F};
  return {shown.width, shown.height, texture::RGBA16F};
}

}  // namespace kd
