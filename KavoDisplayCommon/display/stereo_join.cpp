/*
 * Builds the side-by-side header from both eyes' headers and counts the eyes in, so one delivery
 * finishes the join.
 */
#include "KavoDisplayCommon/display/stereo_join.h"

namespace kd {

using kavo::network::frame_flags;
using kavo::network::to_bits;

kavo::network::image_header joined_stereo_header(const kavo::network::image_header& left,
                                                 const kavo::network::image_header& right) {
  kavo::network::image_header joined;
  joined.copy_from(left);
  joined.width = left.width + right.width;
  joined.height = left.height;
  joined.flags &= ~(to_bits(frame_flags::stereo_left) | to_bits(frame_flags::stereo_right) |
                    to_bits(frame_flags::stereo_sbs));
  joined.flags |= to_bits(frame_flags::stereo_sbs);
  return joined;
}

bool stereo_join::deliver(int eye, kavo::system::texture t) {
  eyes[eye == 0 ? 0 : 1] = t;
  if (!t) failed = true;
  // Counted only after the stores above: fetch_add returns the old value, so the second caller
  // gets 1 + 1 and sees both eyes.
  return completed.fetch_add(1) + 1 == 2;
}

}  // namespace kd
