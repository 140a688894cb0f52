#pragma once
// A window's recorded scroll gesture, played into its UI over the two frames after the one that
// recorded it (Dear ImGui 1.86 reads the pointer and the wheel once per frame, so the two positions
// need a frame each): frame N+1 sees the pointer at the gesture's anchor with the wheel, frame N+2 the
// pointer back where it really is. The record's pan and zoom sums are dropped at that point: nothing
// in the UI reads them.
#include "system/gpu/render_system.h"

namespace kavo::shell {

struct scroll_replay_state {
  bool wheel_due = false;     // next frame: pointer at the anchor, the wheel
  bool pointer_back_due = false;
  float anchor[2] = {0.0f, 0.0f};
  float wheel[2] = {0.0f, 0.0f};
};

struct scroll_replay_step {
  bool pointer_at_anchor = false;  // with anchor and wheel
  float anchor[2] = {0.0f, 0.0f};
  float wheel[2] = {0.0f, 0.0f};
  bool pointer_back = false;
};

// After the application's draw of a frame, with the record the frame left (null: none). A record
// without a wheel plays nothing.
void schedule_scroll_replay(scroll_replay_state& replay, const system::native_pan_zoom_gesture* record);
// At the start of the next frame, before the UI's frame begins. A gesture recorded in the frame that
// would have put the pointer back replays at once; the pointer goes back after it.
scroll_replay_step take_scroll_replay_step(scroll_replay_state& replay);

}  // namespace kavo::shell
