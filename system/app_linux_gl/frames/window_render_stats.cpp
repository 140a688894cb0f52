/*
 * Updates and clears the per-window counters one atomic at a time, so a concurrent reader can see
 * a mix of old and new fields.
 */
#include "system/app_linux_gl/frames/window_render_stats.h"

namespace kavo {

window_render_stats g_window_render_stats[2];

void record_presentation(window_render_stats& stats, double seconds) {
  // The exchange stores the new time and yields the old: 10.000 then 10.016 gives 16 ms. A
  // previous 0 leaves the interval unchanged.
  const double previous = stats.last_presentation_s.exchange(seconds);
  if (previous > 0.0 && seconds > 0.0 && seconds > previous) stats.present_interval_ms.store((seconds - previous) * 1000.0);
  stats.frames_presented.fetch_add(1);
}

void reset_window_render_stats(window_render_stats& s) {
  for (auto* counter : {&s.frames_submitted, &s.frames_presented, &s.frames_skipped, &s.drawable_misses,
                        &s.command_buffer_errors, &s.frames_completed})
    counter->store(0);
  for (auto* value : {&s.cpu_frame_ms, &s.gpu_frame_ms, &s.semaphore_wait_ms, &s.present_interval_ms,
                      &s.last_presentation_s, &s.ui_render_ms, &s.present_ms})
    value->store(0.0);
}

}  // namespace kavo
