#include "system/app_linux_gl/loop/draw_gap.h"

#include "core/log/logger.h"

namespace kavo::shell {
namespace {

constexpr auto draw_gap_warning = std::chrono::nanoseconds(501'000'000);

}  // namespace

bool check_main_window_draw_gap(draw_gap_monitor& monitor, pacing_clock::time_point now) {
  if (!monitor.started) {
    monitor.started = true;
    monitor.previous = now;
  }
  const auto gap = now - monitor.previous;
  // The first frame does the start-up's work (the GPU system's threads, the fonts, the first layout):
  // the frame after it comes late at every start, which is no hold-up of the main thread.
  const bool first_frame_drawn_just_now = monitor.frames == 1;
  const bool long_gap = gap >= draw_gap_warning && !first_frame_drawn_just_now;
  if (long_gap) {
    core::log()->warn("draw_frame: main window draw gap {}ms (count={})",
                      std::chrono::duration_cast<std::chrono::milliseconds>(gap).count(), monitor.frames);
  }
  monitor.previous = now;
  ++monitor.frames;
  return long_gap;
}

}  // namespace kavo::shell
