#pragma once
// How many frames the NDI video queue holds before a push is dropped. The queue has to cover the video
// delay: frames wait there D ms before they are sent, so at r frames a second about D / 1000 x r of them
// are in the queue at once. With the read-back's own slack:
//
//   D (video delay)        bound
//   0 or less              2
//   1 .. 3000 ms           clamp(ceil(D / 1000 x r) + 4, 2, 400)
//   above 3000 ms          as 3000 ms (the delay's ceiling)
//
// r is frame_rate_N / frame_rate_D counted by the system's rate rule
// (kavo::network::fps_utils::counting_rate): a rate that is unusable (frame_rate_D of 0 or less, not
// finite, outside the counting range) counts as that rule says. The NDI feed reads the same bound to
// decide whether to start a read-back at all.
#include <cstddef>
#include <cstdint>

namespace kd {

struct ndi_video_bound {
  size_t frames = 2;
  bool rate_unusable = false;  // r came from the rule's fallback, not from the frame's own rate
};

inline constexpr int32_t ndi_max_video_delay_ms = 3000;

ndi_video_bound ndi_video_queue_bound(int32_t delay_ms, int frame_rate_N, int frame_rate_D);

}  // namespace kd
