#pragma once
// The main window's draw-gap warning: a main-window frame that comes 501 ms or more after the one
// before it means the main thread was held up (a modal dialog, a stalled job), and one line says for
// how long.
#include <cstdint>

#include "system/app_linux_gl/loop/frame_pacer.h"

namespace kavo::shell {

struct draw_gap_monitor {
  bool started = false;
  pacing_clock::time_point previous{};
  uint64_t frames = 0;  // main-window frames so far
};

// At the start of every main-window frame. True when the gap before it was logged.
bool check_main_window_draw_gap(draw_gap_monitor& monitor, pacing_clock::time_point now);

}  // namespace kavo::shell
