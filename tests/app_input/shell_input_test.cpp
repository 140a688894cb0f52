// The shell's input rules: which dropped files reach the application and how, the scroll-gesture rules
// over the platform's scroll events, and the replay of a recorded gesture over the next two frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/app/app.h"
#include "system/app_linux_gl/input/file_drop.h"
#include "system/app_linux_gl/input/native_scroll.h"
#include "system/app_linux_gl/input/scroll_replay.h"
#include "system/imgui/shell_menu.h"

namespace {

using kavo::shell::scroll_phase;

// Exercises three input rules of the shell without a window or real events. Dropped paths go
// through deliver_file_drop into an application that records what it is offered and what it
// receives. Scroll events go one by one through apply_scroll_event, whose session carries the
// gesture from event to event while the record collects its sums. A recorded gesture then goes
// through schedule_scroll_replay and take_scroll_replay_step, called in the order a frame uses
// them. The tables hold the expected result for each case, and state is made anew per case so that
// none leaks into the next.
class drop_recording_app final : public kavo::app {
 public:
  bool refuse = false;
  std::vector<std::vector<std::string>> dropping, dropped;
  float x = 0.0f, y = 0.0f;

  bool on_entry() override { return true; }
  void on_exit() override {}
  bool init() override { return true; }
  void draw() override {}
  void shutdown() override {}
  void on_file_dropping(const kavo::fbvector<kavo::fbstring>& paths, float px, float py, bool& accept) override {
    dropping.emplace_back(paths.begin(), paths.end());
    x = px;
    y = py;
    // accept is written only to refuse. Otherwise it keeps the value the caller gave it, so the
    // cases also check that a drop is accepted by default.
    if (refuse) accept = false;
  }
  void on_file_drop(const kavo::fbvector<kavo::fbstring>& paths, float, float) override {
    dropped.emplace_back(paths.begin(), paths.end());
  }
};

struct drop_case {
  const char* name;
  std::vector<std::string> paths;
  bool refuse;
  std::vector<std::string> offered;  // to on_file_dropping; empty: not called
  bool dropped;                      // on_file_drop called with the same paths
};

TEST(file_drop, only_media_files_reach_the_application_and_a_refusal_ends_the_drop) {
  // The extension is matched without regard to case and read from the last path component:
  // /m/shots.mov/take has none, and the dot of /m/.mov begins a name. A mixed drop is not turned
  // away as a whole; clip.MOV is delivered and the other two are left out.
  const drop_case cases[] = {
      {"movie in capitals", {"/media/clip.MOV"}, false, {"/media/clip.MOV"}, true},
      {"text file", {"/home/u/notes.txt"}, false, {}, false},
      {"mixed", {"/m/clip.MOV", "/m/notes.txt", "/m/look.cube"}, false, {"/m/clip.MOV"}, true},
      {"refused", {"/m/plate.exr"}, true, {"/m/plate.exr"}, false},
      {"no extension, in a folder that has one", {"/m/shots.mov/take"}, false, {}, false},
      {"a hidden file is no extension", {"/m/.mov"}, false, {}, false},
      {"order kept", {"/m/b.dpx", "/m/a.R3D"}, false, {"/m/b.dpx", "/m/a.R3D"}, true},
  };
  for (const drop_case& c : cases) {
    SCOPED_TRACE(c.name);
    drop_recording_app app;
    app.refuse = c.refuse;
    const bool received =
        kavo::shell::deliver_file_drop(&app, kavo::fbvector<kavo::fbstring>(c.paths.begin(), c.paths.end()), 12.0f, 34.0f);
    EXPECT_EQ(received, c.dropped);
    // With no media file the callback must not run at all. A call with an empty list would still
    // add an entry to dropping and fail here.
    if (c.offered.empty()) {
      EXPECT_TRUE(app.dropping.empty());
    } else {
      // Compares the list of calls, not just the paths, so a second offer of the same drop would
      // fail too.
      EXPECT_EQ(app.dropping, std::vector<std::vector<std::string>>{c.offered});
      EXPECT_EQ(app.x, 12.0f);
      EXPECT_EQ(app.y, 34.0f);
    }
    // on_file_drop gets the filtered list, not the raw paths, and after a refusal it is not
    // called.
    EXPECT_EQ(app.dropped, c.dropped ? std::vector<std::vector<std::string>>{c.offered}
                                     : std::vector<std::vector<std::string>>{});
  }
  // Without an application even a media file counts as not received.
  EXPECT_FALSE(kavo::shell::deliver_file_drop(nullptr, {"/m/clip.mov"}, 0.0f, 0.0f));
}

// Builds a scroll event with deltas of 1 by default, so that the sums in a record count the events
// that were added. Fields not set here keep the defaults of scroll_event; the helpers below change
// them on a copy and can be nested.
kavo::shell::scroll_event event_at(double time, scroll_phase phase, float x, float y, float dx = 1.0f, float dy = 1.0f) {
  kavo::shell::scroll_event e;
  e.phase = phase;
  e.time = time;
  e.x = x;
  e.y = y;
  e.delta_x = dx;
  e.delta_y = dy;
  return e;
}

struct expected_record {
  float wheel[2];
  float pan[2];
  float scroll_zoom;
  bool has_pan, has_wheel, has_scroll_zoom;
  float position[2];
};

struct scroll_case {
  const char* name;
  std::vector<kavo::shell::scroll_event> events;
  // One entry per event, as in new_gesture; both are indexed with the event's position, so they
  // must be as long as events.
  std::vector<bool> taken;
  std::vector<bool> new_gesture;
  expected_record record;
};

kavo::shell::scroll_event precise(kavo::shell::scroll_event e, unsigned modifiers = 0) {
  e.precise = true;
  e.modifiers = modifiers;
  return e;
}

kavo::shell::scroll_event touch(kavo::shell::scroll_event e) {
  e.subtype = kavo::shell::scroll_subtype_touch;
  return e;
}

kavo::shell::scroll_event with_momentum(kavo::shell::scroll_event e, scroll_phase momentum) {
  e.momentum_phase = momentum;
  return e;
}

TEST(native_scroll, gestures_are_latched_to_their_start_and_plain_wheel_events_are_left_to_the_ui) {
  const unsigned control = kavo::ui::shortcut_control;
  // Precise deltas give the pan unchanged and the wheel divided by 100: 120 becomes 1.2. Other
  // deltas count 1 for 1, so three events make 3. The 0.25 s limit runs from the previous event:
  // touches at 0.0 and 0.2 belong together, but 0.5 is 0.3 s later and starts anew at (70, 80)
  // with sums of 1. After a lift at 0.1 an event at 0.5 starts anew even though its phase is
  // changed. Momentum events add to the sums like the others, hence 4 for four events.
  const scroll_case cases[] = {
      {"precise deltas",
       {precise(event_at(0.0, scroll_phase::began, 5, 6, 120, 40))},
       {true},
       {true},
       {{1.2f, 0.4f}, {120, 40}, 0, true, true, false, {5, 6}}},
      {"with Control a zoom and no pan",
       {precise(event_at(0.0, scroll_phase::began, 5, 6, 120, 40), control)},
       {true},
       {true},
       {{1.2f, 0.4f}, {0, 0}, 2.0f, false, true, true, {5, 6}}},
      {"no phases, not touch: a wheel event",
       {event_at(0.0, scroll_phase::none, 5, 6)},
       {false},
       {false},
       {{0, 0}, {0, 0}, 0, false, false, false, {0, 0}}},
      {"the pointer moves on, the anchor stays",
       {event_at(0.0, scroll_phase::began, 5, 6), event_at(0.1, scroll_phase::changed, 50, 60),
        event_at(0.2, scroll_phase::changed, 90, 90)},
       {true, true, true},
       {true, false, false},
       {{3, 3}, {3, 3}, 0, true, true, false, {5, 6}}},
      {"touch without phases within 0.25 s stays, after it starts anew",
       {touch(event_at(0.0, scroll_phase::none, 5, 6)), touch(event_at(0.2, scroll_phase::none, 7, 8)),
        touch(event_at(0.5, scroll_phase::none, 70, 80))},
       {true, true, true},
       {true, false, true},
       {{1, 1}, {1, 1}, 0, true, true, false, {70, 80}}},
      {"cancelled is taken and records nothing",
       {event_at(0.0, scroll_phase::began, 5, 6), event_at(0.1, scroll_phase::cancelled, 9, 9, 50, 50)},
       {true, true},
       {true, false},
       {{1, 1}, {1, 1}, 0, true, true, false, {5, 6}}},
      {"momentum after the fingers lift continues the gesture",
       {event_at(0.0, scroll_phase::began, 5, 6), event_at(0.1, scroll_phase::ended, 9, 9),
        with_momentum(event_at(0.2, scroll_phase::none, 20, 20), scroll_phase::began),
        with_momentum(event_at(0.3, scroll_phase::none, 30, 30), scroll_phase::ended)},
       {true, true, true, true},
       {true, false, false, false},
       {{4, 4}, {4, 4}, 0, true, true, false, {5, 6}}},
      {"no momentum within 0.25 s after the lift: a later event starts anew",
       {event_at(0.0, scroll_phase::began, 5, 6), event_at(0.1, scroll_phase::ended, 9, 9),
        event_at(0.5, scroll_phase::changed, 40, 40)},
       {true, true, true},
       {true, false, true},
       {{1, 1}, {1, 1}, 0, true, true, false, {40, 40}}},
  };
  for (const scroll_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both live for the whole case: the session must remember the anchor and the last event, and
    // the record adds up across events.
    kavo::shell::scroll_gesture_session session;
    kavo::system::native_pan_zoom_gesture record;
    uint64_t sequence = 100;
    for (size_t i = 0; i < c.events.size(); ++i) {
      SCOPED_TRACE(i);
      // Each event gets its own number, from 101 on.
      const kavo::shell::scroll_outcome outcome = kavo::shell::apply_scroll_event(session, c.events[i], ++sequence, record);
      EXPECT_EQ(outcome.taken, c.taken[i]);
      EXPECT_EQ(outcome.new_gesture, c.new_gesture[i]);
    }
    // The record is checked once, after the last event. Where a case starts a second gesture, the
    // expected sums therefore hold only that gesture's events.
    for (int axis = 0; axis < 2; ++axis) {
      EXPECT_FLOAT_EQ(record.wheel[axis], c.record.wheel[axis]);
      EXPECT_FLOAT_EQ(record.pan[axis], c.record.pan[axis]);
      EXPECT_FLOAT_EQ(record.position[axis], c.record.position[axis]);
    }
    EXPECT_FLOAT_EQ(record.scroll_zoom, c.record.scroll_zoom);
    EXPECT_EQ(record.has_pan, c.record.has_pan);
    EXPECT_EQ(record.has_wheel, c.record.has_wheel);
    EXPECT_EQ(record.has_scroll_zoom, c.record.has_scroll_zoom);
    EXPECT_FALSE(record.has_magnify) << "no pinch on this platform";
  }
}

TEST(native_scroll, a_new_gesture_clears_the_record_of_the_one_before) {
  kavo::shell::scroll_gesture_session session;
  kavo::system::native_pan_zoom_gesture record;
  // The pinch fields start at values other than their defaults, or the checks below could not tell
  // a cleared record from an untouched one.
  record.sequence = 7;  // a pinch's contribution in the same frame
  record.magnify_zoom = 0.5f;
  record.has_magnify = true;
  kavo::shell::apply_scroll_event(session, event_at(0.0, scroll_phase::began, 1, 2, 3, 4), 8, record);
  // The record takes the number passed with the event that started the new gesture, 8 in place of
  // 7.
  EXPECT_EQ(record.sequence, 8u);
  EXPECT_FALSE(record.has_magnify);
  EXPECT_EQ(record.magnify_zoom, 0.0f);
  EXPECT_FLOAT_EQ(record.wheel[1], 4.0f);
}

// Within a frame the step comes first and the draw after it, so the two pointer flags answer to
// gestures of earlier frames, not to record_after_draw of the same one.
struct replay_frame {
  bool record_after_draw;  // the frame's draw leaves a gesture with a wheel
  bool pointer_at_anchor;  // the step at this frame's start
  bool pointer_back;
};

TEST(scroll_replay, the_wheel_plays_at_the_anchor_in_the_next_frame_and_the_pointer_returns_in_the_one_after) {
  struct replay_case {
    const char* name;
    std::vector<replay_frame> frames;
  };
  // Traced for one gesture: recorded in frame 0, played at the anchor in frame 1, pointer returned
  // in frame 2, nothing in frame 3. With gestures in frames 0 and 1 the anchor is held in frames 1
  // and 2, and the return waits until frame 3 instead of coming between them.
  const replay_case cases[] = {
      {"one gesture", {{true, false, false}, {false, true, false}, {false, false, true}, {false, false, false}}},
      {"a gesture in each frame keeps the pointer at the anchor",
       {{true, false, false}, {true, true, false}, {false, true, false}, {false, false, true}}},
      {"nothing recorded plays nothing", {{false, false, false}, {false, false, false}}},
  };
  kavo::system::native_pan_zoom_gesture record;
  record.position[0] = 40.0f;
  record.position[1] = 50.0f;
  // Only the wheel value is set and has_wheel is not, so the value alone must be enough for a
  // replay.
  record.wheel[1] = 1.5f;
  for (const replay_case& c : cases) {
    SCOPED_TRACE(c.name);
    kavo::shell::scroll_replay_state replay;
    for (size_t frame = 0; frame < c.frames.size(); ++frame) {
      SCOPED_TRACE(frame);
      // Must come before schedule_scroll_replay below, as in a real frame; this is what delays a
      // gesture to the next frame.
      const kavo::shell::scroll_replay_step step = kavo::shell::take_scroll_replay_step(replay);
      EXPECT_EQ(step.pointer_at_anchor, c.frames[frame].pointer_at_anchor);
      EXPECT_EQ(step.pointer_back, c.frames[frame].pointer_back);
      if (step.pointer_at_anchor) {
        EXPECT_EQ(step.anchor[0], 40.0f);
        EXPECT_EQ(step.anchor[1], 50.0f);
        EXPECT_EQ(step.wheel[1], 1.5f);
      }
      // Called in frames without a gesture too, with null, so the state learns that nothing new
      // was recorded.
      kavo::shell::schedule_scroll_replay(replay, c.frames[frame].record_after_draw ? &record : nullptr);
    }
  }
  // A record with pan or zoom but no wheel plays nothing.
  kavo::shell::scroll_replay_state replay;
  kavo::system::native_pan_zoom_gesture pan_only;
  pan_only.pan[0] = 3.0f;
  pan_only.has_pan = true;
  kavo::shell::schedule_scroll_replay(replay, &pan_only);
  const kavo::shell::scroll_replay_step step = kavo::shell::take_scroll_replay_step(replay);
  EXPECT_FALSE(step.pointer_at_anchor || step.pointer_back);
}

}  // namespace
