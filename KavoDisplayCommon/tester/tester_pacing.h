#pragma once
// The test-pattern source's frame rate: what its headers say, and when each frame is due.
#include <chrono>
#include <optional>

#include "network/wire/image_header.h"

namespace kd {

// The header's rate for a source paced at `fps`: 24, 25, 30, 50, 60 their enum values, any other rate
// above 0 fps_override with fps_value, 0 (frames back to back) fps_none, which the receiver paces by its
// own rule.
void set_header_rate(kavo::network::image_header& header, int fps);

// Due times on the steady clock, so a step of the wall clock never stalls or hurries the source. Each
// frame is due one period after the previous frame's due time, so the time a send takes does not
// lengthen the period; a source more than a period behind (a regeneration, a stall) starts again from
// now rather than sending a burst to catch up.
class frame_pacer {
 public:
  using clock = std::chrono::steady_clock;

  // The next frame's due time at `fps` (above 0), given the current time; it counts as sent.
  clock::time_point next_due(clock::time_point now, int fps);
  // The next frame is due one period from its call of next_due.
  void reset() { last_due.reset(); }

 private:
  std::optional<clock::time_point> last_due;
};

}  // namespace kd
