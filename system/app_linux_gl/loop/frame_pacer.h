#pragma once
// Frame pacing of one window in the shell's single main loop. Each window has an absolute deadline for
// its next frame: next = previous + 1/rate, so frames keep their rhythm whatever the loop's wake-ups
// cost; a window more than one period late starts again from now instead of drawing a burst of frames
// to catch up. The loop sleeps until the earliest deadline of its windows. Every call takes the time
// from the caller, so that tests drive the pacer with a clock of their own.
#include <chrono>

namespace kavo::shell {

using pacing_clock = std::chrono::steady_clock;

constexpr int min_preferred_fps = 30;
constexpr int max_preferred_fps = 240;

// The start-up record's preferred rate, kept within 30..240.
int clamp_preferred_fps(int fps);

// The rate of a window that is idle for `idle_timeout_seconds` (> 0): about one frame per timeout, at
// least 1 and never above `full_rate`. A timeout of 0 or less (or NaN) keeps the full rate.
int idle_frame_rate(double idle_timeout_seconds, int full_rate);

struct main_window_pacing {
  int preferred_fps = 60;   // already clamped
  int target_fps = 0;       // the application's cap, used when above 0 and below the preferred rate
  double idle_timeout_seconds = 0.0;
  bool has_application = true;
  bool ignore_callbacks = false;  // a modal main window that is closing
  bool live_resize = false;
  bool ui_interaction = false;    // the UI has an active item, wants text or saw input since its last frame
};
int main_window_target_fps(const main_window_pacing& pacing);

struct secondary_window_pacing {
  int preferred_fps = 60;
  double idle_timeout_seconds = 0.0;
  bool visible = true;  // shown, not iconified
  bool live_resize = false;
  bool ui_interaction = false;
};
// 0 while the window is not visible: it is paused.
int secondary_window_target_fps(const secondary_window_pacing& pacing);

struct frame_pacer {
  int rate = 0;  // frames per second; 0 = paused
  pacing_clock::duration period{};
  pacing_clock::time_point deadline{};  // of the next frame
  bool started = false;
  bool unpaced = false;  // every loop turn draws a frame (benchmarks only)
};

// A new rate takes effect from the last frame's deadline; 0 pauses. The first rate schedules a frame
// for `now`.
void set_pacer_rate(frame_pacer& pacer, int rate, pacing_clock::time_point now);
bool pacer_due(const frame_pacer& pacer, pacing_clock::time_point now);
// After the window drew the frame that was due.
void pacer_frame_drawn(frame_pacer& pacer, pacing_clock::time_point now);
// When the loop must wake for this window: time_point::max() while paused.
pacing_clock::time_point pacer_wake_time(const frame_pacer& pacer);

}  // namespace kavo::shell
