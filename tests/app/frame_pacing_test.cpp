// Frame pacing with a clock of the test's own: the rates a window resolves to, absolute deadlines, the
// resync of a late window, and the draw-gap warning.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "system/app_linux_gl/loop/draw_gap.h"
#include "system/app_linux_gl/loop/frame_pacer.h"
#include "tests/support/log_capture.h"

namespace {

using namespace std::chrono_literals;
using kavo::shell::pacing_clock;

const pacing_clock::time_point t0{std::chrono::seconds(1000)};

TEST(frame_rate, preferred_rate_is_clamped_to_30_to_240) {
  const std::pair<int, int> cases[] = {{10, 30}, {30, 30}, {60, 60}, {240, 240}, {500, 240}, {0, 30}, {-5, 30}};
  for (const auto& [preferred, resolved] : cases) EXPECT_EQ(kavo::shell::clamp_preferred_fps(preferred), resolved) << preferred;
}

TEST(frame_rate, main_window_rate_from_cap_idle_timeout_and_interaction) {
  struct rate_case {
    const char* name;
    kavo::shell::main_window_pacing pacing;
    int fps;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const rate_case cases[] = {
      {"preferred", {60, 0, 0.0, true, false, false, false}, 60},
      {"target below preferred caps", {60, 20, 0.0, true, false, false, false}, 20},
      {"target above preferred ignored", {60, 90, 0.0, true, false, false, false}, 60},
      {"idle 0.1 s", {60, 0, 0.1, true, false, false, false}, 10},
      {"idle 0.1 s under a cap of 5", {60, 5, 0.1, true, false, false, false}, 5},
      {"idle 10 s is at least 1", {60, 0, 10.0, true, false, false, false}, 1},
      {"idle infinite is 1", {60, 0, inf, true, false, false, false}, 1},
      {"idle tiny does not overflow", {60, 0, 1e-300, true, false, false, false}, 60},
      {"idle NaN keeps the rate", {60, 0, nan, true, false, false, false}, 60},
      {"idle negative keeps the rate", {60, 0, -1.0, true, false, false, false}, 60},
      {"UI interaction: full rate", {60, 0, 0.1, true, false, false, true}, 60},
      {"live resize: full rate", {60, 0, 0.1, true, false, true, false}, 60},
      {"no application", {60, 0, 0.1, false, false, false, false}, 60},
      {"closing modal window", {60, 20, 0.1, true, true, false, false}, 20},
  };
  for (const rate_case& c : cases) EXPECT_EQ(kavo::shell::main_window_target_fps(c.pacing), c.fps) << c.name;

  EXPECT_EQ(kavo::shell::secondary_window_target_fps({60, 0.1, false, false, false}), 0) << "hidden: paused";
  EXPECT_EQ(kavo::shell::secondary_window_target_fps({60, 0.1, true, false, false}), 10);
  EXPECT_EQ(kavo::shell::secondary_window_target_fps({60, 0.1, true, true, false}), 60);
}

// Drives the pacer as the main loop does: wake at the deadline plus `lateness`, draw when due.
int frames_in(kavo::shell::frame_pacer& pacer, pacing_clock::duration span, pacing_clock::duration lateness) {
  int frames = 0;
  pacing_clock::time_point now = t0;
  while (now < t0 + span) {
    if (kavo::shell::pacer_due(pacer, now)) {
      ++frames;
      kavo::shell::pacer_frame_drawn(pacer, now);
    }
    now = std::max(now + 1ms, kavo::shell::pacer_wake_time(pacer) + lateness);
  }
  return frames;
}

TEST(frame_pacer, absolute_deadlines_keep_the_rate_despite_late_wakeups) {
  for (const auto lateness : {0ms, 3ms, 12ms}) {
    SCOPED_TRACE(lateness.count());
    kavo::shell::frame_pacer pacer;
    kavo::shell::set_pacer_rate(pacer, 60, t0);
    // A wake-up late by less than a period is made up by the next deadline, so 3 s hold 180 frames.
    EXPECT_NEAR(frames_in(pacer, 3s, lateness), 180, 1);
  }
}

TEST(frame_pacer, a_window_late_by_more_than_a_period_resyncs_instead_of_bursting) {
  kavo::shell::frame_pacer pacer;
  kavo::shell::set_pacer_rate(pacer, 50, t0);  // 20 ms
  ASSERT_TRUE(kavo::shell::pacer_due(pacer, t0));
  kavo::shell::pacer_frame_drawn(pacer, t0);
  EXPECT_EQ(kavo::shell::pacer_wake_time(pacer), t0 + 20ms);
  // Held up for half a second: one frame, then the rhythm restarts from now.
  const auto late = t0 + 500ms;
  ASSERT_TRUE(kavo::shell::pacer_due(pacer, late));
  kavo::shell::pacer_frame_drawn(pacer, late);
  EXPECT_FALSE(kavo::shell::pacer_due(pacer, late + 1ms));
  EXPECT_EQ(kavo::shell::pacer_wake_time(pacer), late + 20ms);
  // Late by less than a period: the next deadline stays on the grid.
  kavo::shell::pacer_frame_drawn(pacer, late + 35ms);
  EXPECT_EQ(kavo::shell::pacer_wake_time(pacer), late + 40ms);
}

TEST(frame_pacer, rate_changes_pause_and_the_unpaced_switch) {
  kavo::shell::frame_pacer pacer;
  EXPECT_FALSE(kavo::shell::pacer_due(pacer, t0)) << "no rate yet";
  kavo::shell::set_pacer_rate(pacer, 60, t0);
  kavo::shell::pacer_frame_drawn(pacer, t0);
  kavo::shell::set_pacer_rate(pacer, 10, t0 + 1ms);  // idle: the next frame 100 ms after the last
  EXPECT_EQ(kavo::shell::pacer_wake_time(pacer), t0 + 100ms);
  kavo::shell::set_pacer_rate(pacer, 0, t0 + 2ms);
  EXPECT_EQ(kavo::shell::pacer_wake_time(pacer), pacing_clock::time_point::max());
  EXPECT_FALSE(kavo::shell::pacer_due(pacer, t0 + 10s));
  kavo::shell::set_pacer_rate(pacer, 30, t0 + 10s);
  EXPECT_TRUE(kavo::shell::pacer_due(pacer, t0 + 10s)) << "a resumed window draws at once";
  kavo::shell::frame_pacer flat_out;
  flat_out.unpaced = true;
  EXPECT_TRUE(kavo::shell::pacer_due(flat_out, t0));
  EXPECT_EQ(kavo::shell::pacer_wake_time(flat_out), pacing_clock::time_point::min());
}

TEST(draw_gap, warns_from_501_ms_on) {
  struct gap_case {
    std::chrono::milliseconds gap;
    bool warns;
  };
  for (const gap_case c : {gap_case{500ms, false}, gap_case{501ms, true}, gap_case{2000ms, true}}) {
    SCOPED_TRACE(c.gap.count());
    kavo::test::log_capture log;
    kavo::shell::draw_gap_monitor monitor;
    EXPECT_FALSE(kavo::shell::check_main_window_draw_gap(monitor, t0)) << "the first frame starts the clock";
    EXPECT_FALSE(kavo::shell::check_main_window_draw_gap(monitor, t0 + 16ms));
    EXPECT_EQ(kavo::shell::check_main_window_draw_gap(monitor, t0 + 16ms + c.gap), c.warns);
    const std::string line = "draw_frame: main window draw gap " + std::to_string(c.gap.count()) + "ms (count=2)";
    EXPECT_EQ(log.count(line), c.warns ? 1u : 0u) << log.text();
  }
}

// The first frame does the start-up's work and the second comes late at every start: no warning then,
// and the gaps after it are measured as before.
TEST(draw_gap, the_frame_after_the_first_is_no_gap) {
  kavo::test::log_capture log;
  kavo::shell::draw_gap_monitor monitor;
  EXPECT_FALSE(kavo::shell::check_main_window_draw_gap(monitor, t0));
  EXPECT_FALSE(kavo::shell::check_main_window_draw_gap(monitor, t0 + 1338ms));
  EXPECT_EQ(log.count("draw gap"), 0u) << log.text();
  EXPECT_TRUE(kavo::shell::check_main_window_draw_gap(monitor, t0 + 1338ms + 600ms));
  EXPECT_EQ(log.count("draw_frame: main window draw gap 600ms (count=2)"), 1u) << log.text();
}

}  // namespace
