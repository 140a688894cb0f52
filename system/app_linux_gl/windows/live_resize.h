#pragma once
// X11 tells a window only that its size changed, not that the user is dragging its border. Size
// changes less than 250 ms apart count as a live resize (during which the window draws at its full
// rate); 250 ms without one ends it.
#include "system/app_linux_gl/loop/frame_pacer.h"

namespace kavo::shell {

constexpr auto live_resize_gap = std::chrono::milliseconds(250);

struct live_resize_tracker {
  bool has_previous = false;
  pacing_clock::time_point previous{};
  bool active = false;
};

// A size change. True when it starts a live resize.
bool note_size_change(live_resize_tracker& tracker, pacing_clock::time_point now);
// True once, when an active live resize has seen no size change for 250 ms.
bool live_resize_ended(live_resize_tracker& tracker, pacing_clock::time_point now);

}  // namespace kavo::shell
