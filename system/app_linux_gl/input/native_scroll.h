#pragma once
// Scroll gestures latched to the point where they began. A trackpad gesture (events with phases, or
// phase-less events of the touch subtype) is recorded per window in the render system's map of pending
// gestures, anchored where the gesture started, and replayed into the UI after the frame
// (scroll_replay.h), so the item under the starting point keeps scrolling while the pointer moves on.
// Anything else is a plain wheel event: not taken, the UI scrolls itself.
//
// GLFW 3.3 on X11 reports offsets only: its adapter (glfw_input.h) hands every event over without
// phases and with the mouse subtype, so with GLFW every event stays a plain wheel event. The rules are
// the shell's all the same, for a platform layer that reports gestures.
//
// The rule for one event (apply_scroll_event):
// - No phase and no momentum phase: a gesture only with the touch subtype; otherwise not taken.
// - A new gesture (anchor = the event's position, the event's sequence) starts on may-begin or began,
//   when none is active, when an active one has timed out (a phase-less event more than 0.25 s after
//   its last event), or across a momentum gap (the gesture awaits momentum, the event has none, is not
//   "ended" and comes more than 0.25 s after the last). Otherwise the gesture's anchor and sequence stay.
// - "ended" or any momentum phase: the gesture awaits momentum exactly when the event has none; it ends
//   when its momentum ends. Cancelled (phase or momentum) ends it, is taken, and records nothing.
// - Wheel = the deltas, x 0.01 when they are precise. Without Control: pan = the deltas; with Control:
//   scroll zoom = vertical delta x 0.05 and no pan.
// - The window's record: one of another gesture is cleared first; then sequence and position (the
//   anchor) are set, the wheel is added, a non-zero pan and zoom are added.
#include <atomic>
#include <cstdint>

#include "system/gpu/render_system.h"

namespace kavo::shell {

enum class scroll_phase : uint8_t { none = 0, may_begin = 1, began = 2, stationary = 3, changed = 4, ended = 5, cancelled = 6 };

inline constexpr int scroll_subtype_mouse = 0;
inline constexpr int scroll_subtype_touch = 3;

// One scroll event as the platform layer reports it.
struct scroll_event {
  scroll_phase phase = scroll_phase::none;
  scroll_phase momentum_phase = scroll_phase::none;
  bool precise = false;  // trackpad deltas in pixels rather than wheel steps
  int subtype = scroll_subtype_mouse;
  float delta_x = 0.0f;
  float delta_y = 0.0f;
  unsigned modifiers = 0;  // ui::shortcut_* bits (GLFW's)
  double time = 0.0;       // seconds
  float x = 0.0f;          // pointer in view points, origin top left
  float y = 0.0f;
};

// The gesture a window is in.
struct scroll_gesture_session {
  float anchor[2] = {0.0f, 0.0f};
  uint64_t sequence = 0;
  double last_time = 0.0;
  bool active = false;
  bool awaiting_momentum = false;
};

struct scroll_outcome {
  bool taken = false;        // the UI does not see the event as a wheel event
  bool new_gesture = false;  // the event started a gesture
};

// `sequence` is the event's own number (next_gesture_sequence); `record` is the window's pending record.
scroll_outcome apply_scroll_event(scroll_gesture_session& session, const scroll_event& event, uint64_t sequence,
                                  system::native_pan_zoom_gesture& record);

// The process-wide gesture counter: every scroll event that reaches a window takes the next value.
uint64_t next_gesture_sequence();

}  // namespace kavo::shell
