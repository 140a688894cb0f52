/*
 * Infers a border drag from the time between size changes: each change is stamped, and a second
 * one soon enough starts the resize. With changes at 0 and 100 ms, the second starts it and a poll
 * at 350 ms ends it.
 */
#include "system/app_linux_gl/windows/live_resize.h"

namespace kavo::shell {

bool note_size_change(live_resize_tracker& tracker, pacing_clock::time_point now) {
  const bool close_to_previous = tracker.has_previous && now - tracker.previous < live_resize_gap;
  tracker.has_previous = true;
  tracker.previous = now;
  if (tracker.active || !close_to_previous) return false;
  tracker.active = true;
  return true;
}

bool live_resize_ended(live_resize_tracker& tracker, pacing_clock::time_point now) {
  if (!tracker.active || now - tracker.previous < live_resize_gap) return false;
  tracker.active = false;
  return true;
}

}  // namespace kavo::shell
