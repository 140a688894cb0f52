/*
 * Fills one wire header per frame from the publisher's fields. Colour is fixed to Rec. 709, and
 * the route decides both the eye flag and whether the frame has a pair id.
 */
#include "OFX/src/preview_header.h"

using namespace kavo::network;

image_header finalize_preview_header(const preview_fields& f) {
  image_header h;  // magic, defaults, INT64_MIN fields, no audio, no metadata
  h.width = f.width;
  h.height = f.height;
  h.bytes_per_pixel = f.bytes_per_pixel;
  h.flags = 0;
  if (f.route == PreviewEyeTag::stereo_left) h.flags = to_bits(frame_flags::stereo_left);
  if (f.route == PreviewEyeTag::stereo_right) h.flags = to_bits(frame_flags::stereo_right);
  h.pixel_format = f.format;
  h.signal_format = f.format;
  h.color_space = color_space::rec709;
  h.signal_eotf = signal_eotf::Bt709;
  h.primaries = primaries::rec709;
  h.fps = f.fps;
  h.fps_value = 0.0;
  h.time = f.sequence;
  h.send_time_us = 0;
  // A mono frame has no other half, so its id is 0 whatever its render time.
  h.pair_id = f.route == PreviewEyeTag::mono ? 0 : f.time_bits;
  return h;
}
