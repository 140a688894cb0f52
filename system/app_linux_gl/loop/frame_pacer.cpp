/*
 * Chooses a frame rate from a window's state and turns it into deadlines. The target functions
 * yield a rate, set_pacer_rate makes a period and deadline of it, pacer_wake_time bounds the
 * loop's sleep, pacer_due gates the draw, and pacer_frame_drawn moves the deadline on.
 */
#include "system/app_linux_gl/loop/frame_pacer.h"

#include <algorithm>
#include <cmath>

namespace kavo::shell {

int clamp_preferred_fps(int fps) { return std::clamp(fps, min_preferred_fps, max_preferred_fps); }

int idle_frame_rate(double idle_timeout_seconds, int full_rate) {
  // The negated test also catches NaN, for which each comparison is false.
  if (!(idle_timeout_seconds > 0.0)) return full_rate;
  // Clamped as a double first: 1 / t of a tiny t does not fit an int.
  const double rate = std::clamp(1.0 / idle_timeout_seconds, 1.0, static_cast<double>(std::max(full_rate, 1)));
  return std::min(static_cast<int>(rate), full_rate);
}

int main_window_target_fps(const main_window_pacing& p) {
  int start = p.preferred_fps;
  if (p.target_fps > 0 && p.target_fps < start) start = p.target_fps;
  if (p.ignore_callbacks || !p.has_application || p.live_resize || p.ui_interaction) return start;
  return idle_frame_rate(p.idle_timeout_seconds, start);
}

int secondary_window_target_fps(const secondary_window_pacing& p) {
  if (!p.visible) return 0;
  if (p.live_resize || p.ui_interaction) return p.preferred_fps;
  return idle_frame_rate(p.idle_timeout_seconds, p.preferred_fps);
}

void set_pacer_rate(frame_pacer& pacer, int rate, pacing_clock::time_point now) {
  rate = std::max(rate, 0);
  if (pacer.started && rate == pacer.rate) return;
  const pacing_clock::duration period =
      rate > 0 ? std::chrono::duration_cast<pacing_clock::duration>(std::chrono::duration<double>(1.0 / rate))
               : pacing_clock::duration{};
  // A paused pacer's deadline is stale, so the first frame after a pause is due at once.
  if (!pacer.started || pacer.rate == 0) {
    pacer.deadline = now;
  } else {
    // Deadline minus the old period is the previous frame's slot: going from 60 to 30 moves the
    // deadline from about 16.7 to 33.3 ms after it.
    pacer.deadline = pacer.deadline - pacer.period + period;
  }
  pacer.rate = rate;
  pacer.period = period;
  pacer.started = true;
}

bool pacer_due(const frame_pacer& pacer, pacing_clock::time_point now) {
  if (pacer.unpaced) return true;
  return pacer.started && pacer.rate > 0 && now >= pacer.deadline;
}

void pacer_frame_drawn(frame_pacer& pacer, pacing_clock::time_point now) {
  if (pacer.rate <= 0) return;
  // With a 10 ms period and a deadline at 100 ms, a frame at 105 keeps the rhythm with 110, while
  // one at 115 restarts at 125.
  if (now - pacer.deadline > pacer.period) {
    pacer.deadline = now + pacer.period;
  } else {
    pacer.deadline += pacer.period;
  }
}

pacing_clock::time_point pacer_wake_time(const frame_pacer& pacer) {
  if (pacer.unpaced) return pacing_clock::time_point::min();
  if (!pacer.started || pacer.rate <= 0) return pacing_clock::time_point::max();
  return pacer.deadline;
}

}  // namespace kavo::shell
