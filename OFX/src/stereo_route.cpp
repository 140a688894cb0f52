/*
 * Tags a frame from its eye and from what earlier frames left in the caller's stereo_state. A
 * right eye opens a pairing, and a later left eye joins it or ends it.
 */
#include "OFX/src/stereo_route.h"

PreviewEyeTag route_frame(stereo_state& state, RemoteEye eye, uint64_t time_bits, int64_t now_ns) {
  if (eye == RemoteEye::right) {
    // right_pending outlives a pairing, so a repeated left eye can match again.
    state.right_pending = true;
    state.left_paired = false;
    state.right_time = now_ns;
    return PreviewEyeTag::stereo_right;
  }
  if (!state.right_pending) {
    state.left_paired = false;
    return PreviewEyeTag::mono;
  }
  // With right_time 1'000'000'000, a left eye at 1'250'000'000 still pairs; one nanosecond later
  // it is mono.
  if (state.right_time == 0 || now_ns - state.right_time > stereo_pair_window_ns) {
    state.right_pending = false;
    state.left_paired = false;
    return PreviewEyeTag::mono;
  }
  if (state.left_paired && state.pair_time != 0 && state.pair_time != time_bits) {
    // A left eye of another time after a paired one ends the pair.
    state.right_pending = false;
    state.left_paired = false;
    state.pair_time = 0;
    return PreviewEyeTag::mono;
  }
  state.left_paired = true;
  state.pair_time = time_bits;
  return PreviewEyeTag::stereo_left;
}

const char* preview_eye_tag_text(PreviewEyeTag tag) {
  switch (tag) {
    case PreviewEyeTag::stereo_left: return "stereo-left";
    case PreviewEyeTag::stereo_right: return "stereo-right";
    default: return "mono";
  }
}
