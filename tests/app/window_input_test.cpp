// What X11 does not say itself: when a run of size changes is a live resize, and what a press in the
// drag strip of a window without a title bar does.
#include <gtest/gtest.h>

#include "system/app_linux_gl/windows/live_resize.h"
#include "system/app_linux_gl/windows/titlebar_strip.h"

namespace {

using namespace std::chrono_literals;
using kavo::shell::pacing_clock;

// Checks two rules of the shell on made-up times, so nothing here waits or reads a clock. Size
// changes go into one live_resize_tracker, which is asked separately whether the resize has ended.
// Presses are classified against a titlebar_strip that remembers the press before. The times are
// offsets from this one base.
const pacing_clock::time_point resize_t0{std::chrono::seconds(50)};

TEST(live_resize, size_changes_closer_than_250_ms_form_one) {
  kavo::shell::live_resize_tracker tracker;
  EXPECT_FALSE(kavo::shell::note_size_change(tracker, resize_t0)) << "one change (a set size) is no live resize";
  EXPECT_FALSE(kavo::shell::live_resize_ended(tracker, resize_t0 + 1s));
  // A full second after the first change, so this is again a single change. The one 249 ms later
  // is the second of a run and starts the resize.
  EXPECT_FALSE(kavo::shell::note_size_change(tracker, resize_t0 + 1s));
  EXPECT_TRUE(kavo::shell::note_size_change(tracker, resize_t0 + 1s + 249ms)) << "starts";
  EXPECT_FALSE(kavo::shell::note_size_change(tracker, resize_t0 + 1s + 400ms)) << "goes on";
  // The end counts from the last change, at 400 ms: 400 + 249 = 649 is still inside, 650 is out.
  EXPECT_FALSE(kavo::shell::live_resize_ended(tracker, resize_t0 + 1s + 649ms));
  EXPECT_TRUE(kavo::shell::live_resize_ended(tracker, resize_t0 + 1s + 650ms)) << "ends 250 ms after the last";
  EXPECT_FALSE(kavo::shell::live_resize_ended(tracker, resize_t0 + 2s)) << "once";
  EXPECT_FALSE(kavo::shell::note_size_change(tracker, resize_t0 + 2s + 300ms));
}

TEST(titlebar_strip, presses_pass_on_move_or_toggle_maximise) {
  struct press_case {
    const char* name;
    double x, y;
    pacing_clock::duration after_previous;  // 0: the first press of the case
    kavo::shell::titlebar_press expected;
  };
  using kavo::shell::titlebar_press;
  const press_case cases[] = {
      {"left of the start passes on", 399, 10, 0ms, titlebar_press::pass_on},
      {"at the start moves", 400, 10, 0ms, titlebar_press::start_move},
      {"below the strip passes on", 600, 30, 0ms, titlebar_press::pass_on},
      {"double click toggles", 600, 10, 200ms, titlebar_press::toggle_maximise},
      {"slow second press moves", 600, 10, 600ms, titlebar_press::start_move},
      {"second press elsewhere moves", 700, 10, 100ms, titlebar_press::start_move},
  };
  for (const press_case& c : cases) {
    SCOPED_TRACE(c.name);
    kavo::shell::titlebar_strip strip;
    // Gives the strip an earlier press at (600, 10) to compare with. 200 ms later on the same spot
    // toggles; 600 ms later, or 100 units away after 100 ms, only moves.
    if (c.after_previous > 0ms) kavo::shell::classify_titlebar_press(strip, 600, 10, resize_t0);
    EXPECT_EQ(kavo::shell::classify_titlebar_press(strip, c.x, c.y, resize_t0 + c.after_previous), c.expected);
  }
  kavo::shell::titlebar_strip hidden;
  hidden.visible = false;  // full screen
  EXPECT_EQ(kavo::shell::classify_titlebar_press(hidden, 600, 10, resize_t0), titlebar_press::pass_on);
  kavo::shell::titlebar_strip secondary;
  // With this start even x 0 begins a move, where the default strip passes on x 399.
  secondary.drag_start_x = kavo::shell::secondary_window_drag_start_x;
  EXPECT_EQ(kavo::shell::classify_titlebar_press(secondary, 0, 0, resize_t0), titlebar_press::start_move);
}

}  // namespace
