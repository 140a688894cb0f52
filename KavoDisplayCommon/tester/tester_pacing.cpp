/*
 * Turns a whole-number frame rate into a header's rate fields and into steady due times, each
 * reckoned from the one before.
 */
#include "KavoDisplayCommon/tester/tester_pacing.h"

namespace kd {

void set_header_rate(kavo::network::image_header& header, int fps) {
  using rate = kavo::network::fps;
  header.fps_value = 0.0;
  switch (fps) {
    case 0: header.fps = rate::fps_none; break;
    case 24: header.fps = rate::fps_24; break;
    case 25: header.fps = rate::fps_25; break;
    case 30: header.fps = rate::fps_30; break;
    case 50: header.fps = rate::fps_50; break;
    case 60: header.fps = rate::fps_60; break;
    default:
      header.fps = rate::fps_override;
      header.fps_value = static_cast<double>(fps);
      break;
  }
}

frame_pacer::clock::time_point frame_pacer::next_due(clock::time_point now, int fps) {
  const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::microseconds(1'000'000 / fps));
  clock::time_point due = last_due ? *last_due + period : now + period;
  // At 25 fps the period is 40 ms: a due time of 100 ms stays 100 when now is 130, but becomes 141
  // when now is 141.
  if (due + period < now) due = now;
  last_due = due;
  return due;
}

}  // namespace kd
