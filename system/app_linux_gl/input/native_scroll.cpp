/*
 * Turns the platform layer's scroll events into one pending record per gesture. apply_scroll_event
 * first rejects plain wheel events, then decides from the phases and the time since the last event
 * whether to latch a new anchor and sequence, then updates the session's end state, and only then
 * adds the deltas. The session carries the gesture across events, while the record only sums what
 * arrived since it was last emptied.
 */
#include "system/app_linux_gl/input/native_scroll.h"

#include "system/imgui/shell_menu.h"

namespace kavo::shell {
namespace {

constexpr double gesture_gap_seconds = 0.25;
constexpr float precise_wheel_scale = 0.01f;
constexpr float scroll_zoom_scale = 0.05f;

// Starts at 1 because a session sequence of 0 means that no gesture has been latched yet.
std::atomic<uint64_t> g_native_gesture_sequence{1};

void add_to_record(system::native_pan_zoom_gesture& record, const scroll_gesture_session& session,
                   const scroll_event& event) {
  if (session.sequence == 0) return;
  // Sums of two gestures must not mix, since they belong to different anchors; an empty record
  // (sequence 0) needs no clearing.
  if (record.sequence != 0 && record.sequence != session.sequence) record = {};
  record.sequence = session.sequence;
  record.position[0] = session.anchor[0];
  record.position[1] = session.anchor[1];
  const float scale = event.precise ? precise_wheel_scale : 1.0f;
  record.wheel[0] += event.delta_x * scale;
  record.wheel[1] += event.delta_y * scale;
  record.has_wheel = true;
  // With Control and a precise vertical delta of 4, the wheel gains 0.04, scroll zoom gains 0.2
  // and pan stays untouched.
  const bool zoom = (event.modifiers & ui::shortcut_control) != 0;
  const float pan_x = zoom ? 0.0f : event.delta_x;
  const float pan_y = zoom ? 0.0f : event.delta_y;
  if (pan_x != 0.0f || pan_y != 0.0f) {
    record.pan[0] += pan_x;
    record.pan[1] += pan_y;
    record.has_pan = true;
  }
  const float scroll_zoom = zoom ? event.delta_y * scroll_zoom_scale : 0.0f;
  if (scroll_zoom != 0.0f) {
    record.scroll_zoom += scroll_zoom;
    record.has_scroll_zoom = true;
  }
}

}  // namespace

uint64_t next_gesture_sequence() { return g_native_gesture_sequence.fetch_add(1); }

scroll_outcome apply_scroll_event(scroll_gesture_session& session, const scroll_event& event, uint64_t sequence,
                                  system::native_pan_zoom_gesture& record) {
  const bool no_phases = event.phase == scroll_phase::none && event.momentum_phase == scroll_phase::none;
  if (no_phases && event.subtype != scroll_subtype_touch) return {};

  scroll_outcome outcome{true, false};
  // Measured before last_time is overwritten below. Phase-less touch events at 1.00 s and 1.20 s
  // form one gesture; the next at 1.50 s comes 0.30 s later and starts another.
  const double since_last = event.time - session.last_time;
  const bool timed_out = no_phases && session.active && since_last > gesture_gap_seconds;
  const bool momentum_gap = event.phase != scroll_phase::ended && session.awaiting_momentum &&
                            event.momentum_phase == scroll_phase::none && since_last > gesture_gap_seconds;
  if (event.phase == scroll_phase::may_begin || event.phase == scroll_phase::began || !session.active || timed_out ||
      momentum_gap) {
    session.anchor[0] = event.x;
    session.anchor[1] = event.y;
    session.sequence = sequence;
    session.active = true;
    session.awaiting_momentum = false;
    outcome.new_gesture = true;
  }
  session.last_time = event.time;

  const bool cancelled = event.phase == scroll_phase::cancelled || event.momentum_phase == scroll_phase::cancelled;
  if (event.phase == scroll_phase::ended || event.momentum_phase != scroll_phase::none) {
    // A plain "ended" leaves the session active, so momentum that follows still scrolls the item
    // under the old anchor.
    session.awaiting_momentum = event.momentum_phase == scroll_phase::none;
    if (event.momentum_phase == scroll_phase::ended || cancelled) session.active = session.awaiting_momentum = false;
  } else if (cancelled) {
    session.active = session.awaiting_momentum = false;
  }
  if (cancelled) return outcome;
  add_to_record(record, session, event);
  return outcome;
}

}  // namespace kavo::shell
