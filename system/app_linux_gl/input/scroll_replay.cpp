/*
 * Holds one gesture's anchor and wheel between frames and hands them out in two steps. Scheduling
 * only arms wheel_due; taking the wheel step arms pointer_back_due, which the following call
 * consumes.
 */
#include "system/app_linux_gl/input/scroll_replay.h"

namespace kavo::shell {

void schedule_scroll_replay(scroll_replay_state& replay, const system::native_pan_zoom_gesture* record) {
  if (record == nullptr || (record->wheel[0] == 0.0f && record->wheel[1] == 0.0f)) return;
  replay.wheel_due = true;
  replay.anchor[0] = record->position[0];
  replay.anchor[1] = record->position[1];
  replay.wheel[0] = record->wheel[0];
  replay.wheel[1] = record->wheel[1];
}

scroll_replay_step take_scroll_replay_step(scroll_replay_state& replay) {
  scroll_replay_step step;
  // The wheel goes first: a gesture scheduled while the pointer is still due back leaves
  // pointer_back_due set, so the return is only postponed.
  if (replay.wheel_due) {
    step.pointer_at_anchor = true;
    step.anchor[0] = replay.anchor[0];
    step.anchor[1] = replay.anchor[1];
    step.wheel[0] = replay.wheel[0];
    step.wheel[1] = replay.wheel[1];
    replay.wheel_due = false;
    replay.pointer_back_due = true;
  } else if (replay.pointer_back_due) {
    step.pointer_back = true;
    replay.pointer_back_due = false;
  }
  return step;
}

}  // namespace kavo::shell
