// The display thread's pace on a clock of the test's own: each iteration does its work, waits what
// the controller says and is recorded, as the display thread does with the steady clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "KavoDisplayCommon/display/display_pacing.h"

namespace {

struct paced_loop {
  kd::display_pacing pacing;
  double now_ms = 0.0;
  double oversleep_ms = 0.0;  // how late a wait ends
  // The work measured from the deadline the last wait ran to (work_since_schedule_ms), as the display
  // thread measures it, rather than from the iteration's start.
  bool on_schedule = false;
  double scheduled_ms = 0.0;
  std::vector<double> durations;
  std::vector<double> waits;

  static int64_t ns(double ms) { return static_cast<int64_t>(ms * 1e6); }
  void iterate(double fps, double work_ms, bool buffered = true) {
    const double start = now_ms;
    now_ms += work_ms;
    const double measured =
        on_schedule ? kd::work_since_schedule_ms(ns(start), ns(now_ms), ns(scheduled_ms), kd::display_pacing::period_ms(fps))
                    : work_ms;
    const double wait = pacing.next_wait_ms(fps, buffered, measured);
    scheduled_ms = now_ms + wait;
    now_ms += wait + oversleep_ms;
    pacing.record(now_ms - start);
    durations.push_back(now_ms - start);
    waits.push_back(wait);
  }
  // Frames per second over the iterations [from, to).
  double rate(size_t from, size_t to) const {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += durations[i];
    return static_cast<double>(to - from) * 1000.0 / sum;
  }
  void run(double fps, double work_ms, int iterations) {
    for (int i = 0; i < iterations; ++i) iterate(fps, work_ms);
  }
  // The largest deviation from `period` of the iterations [from, to), as a share of the period.
  double worst_deviation(double period, size_t from, size_t to) const {
    double worst = 0.0;
    for (size_t i = from; i < to; ++i) worst = std::max(worst, std::abs(durations[i] - period) / period);
    return worst;
  }
};

constexpr double ntsc_film = 24000.0 / 1001.0;

TEST(display_pacing, a_steady_stream_runs_at_its_period_with_the_work_taken_out_of_the_wait) {
  struct row {
    double fps, period_ms, oversleep_ms;
  };
  const row rows[] = {{ntsc_film, 1001.0 / 24.0, 0.0}, {25.0, 40.0, 0.0},       {60.0, 1000.0 / 60.0, 0.0},
                      {ntsc_film, 1001.0 / 24.0, 0.3}, {25.0, 40.0, 0.3},       {60.0, 1000.0 / 60.0, 0.3}};
  for (const row& r : rows) {
    paced_loop loop;
    loop.oversleep_ms = r.oversleep_ms;
    loop.run(r.fps, 3.0, 6000);
    EXPECT_LT(loop.worst_deviation(r.period_ms, 5900, 6000), 0.002) << r.fps << " fps, oversleep " << r.oversleep_ms;
    EXPECT_NEAR(loop.waits.back(), r.period_ms - 3.0 - r.oversleep_ms, 0.002 * r.period_ms) << r.fps;
  }
}

// Every wait wakes 1 ms late, as on a busy machine: measured from the iteration's start, that lateness
// only leaves through the slow integral, and for a minute the thread shows fewer frames than arrive;
// measured from the last deadline, each wait takes the lateness out and the rate is the stream's.
TEST(display_pacing, waits_that_wake_late_still_keep_the_streams_rate_from_the_start) {
  struct row {
    double fps;
    bool on_schedule;
    double worst_rate_error;
  };
  const row rows[] = {{25.0, true, 0.001}, {60.0, true, 0.001}, {25.0, false, 0.01}};
  for (const row& r : rows) {
    paced_loop loop;
    loop.on_schedule = r.on_schedule;
    loop.oversleep_ms = 1.0;
    loop.run(r.fps, 3.0, 10 * static_cast<int>(r.fps));
    const double error = std::abs(loop.rate(static_cast<size_t>(r.fps), loop.durations.size()) - r.fps) / r.fps;
    if (r.on_schedule)
      EXPECT_LT(error, r.worst_rate_error) << r.fps << " fps";
    else
      EXPECT_GT(error, r.worst_rate_error) << "without the schedule the rate falls behind: " << r.fps << " fps";
  }
}

TEST(display_pacing, the_schedule_starts_again_after_a_stall_or_a_wait_cut_short) {
  constexpr int64_t ms = 1'000'000;
  struct row {
    const char* name;
    int64_t start_ms, now_ms, scheduled_ms;
    double work_ms;
  };
  const row rows[] = {
      {"woke 2 ms late", 102, 105, 100, 5.0},
      {"on time", 100, 103, 100, 3.0},
      {"no deadline yet", 100, 103, 0, 3.0},
      {"a period late: a stall", 140, 143, 100, 3.0},
      {"woke before the deadline: cut short", 95, 98, 100, 3.0},
  };
  for (const row& r : rows)
    EXPECT_DOUBLE_EQ(kd::work_since_schedule_ms(r.start_ms * ms, r.now_ms * ms, r.scheduled_ms * ms, 40.0), r.work_ms)
        << r.name;
}

TEST(display_pacing, a_slow_iteration_shortens_the_next_waits) {
  for (const double fps : {ntsc_film, 25.0, 60.0}) {
    paced_loop loop;
    loop.run(fps, 2.0, 600);
    const double steady_wait = loop.waits.back();
    const double period = kd::display_pacing::period_ms(fps);
    loop.iterate(fps, 1.5 * period);
    EXPECT_EQ(loop.waits.back(), 0.0) << fps << ": work beyond the period leaves no wait";
    for (int i = 0; i < 31; ++i) {
      loop.iterate(fps, 2.0);
      EXPECT_LT(loop.waits.back(), steady_wait) << fps << " fps, iteration " << i;
    }
  }
}

TEST(display_pacing, after_a_stall_the_pace_returns_to_the_period_instead_of_running_fast_for_minutes) {
  struct row {
    double fps, stall_ms;
    size_t close_from;  // from this iteration after the stall on, within 3% of the period
    size_t exact_from;  // within 1%
  };
  const row rows[] = {{ntsc_film, 1000, 32, 64}, {25.0, 1000, 32, 64},  {60.0, 1000, 32, 64},
                      {ntsc_film, 10000, 96, 96}, {25.0, 10000, 96, 96}, {60.0, 10000, 96, 96}};
  for (const row& r : rows) {
    paced_loop loop;
    loop.run(r.fps, 2.0, 1000);
    loop.iterate(r.fps, r.stall_ms);
    const size_t stall = loop.durations.size() - 1;
    loop.run(r.fps, 2.0, 3000);
    const double period = kd::display_pacing::period_ms(r.fps);
    EXPECT_LT(loop.worst_deviation(period, stall + 1 + r.close_from, loop.durations.size()), 0.03)
        << r.fps << " fps after " << r.stall_ms << " ms";
    EXPECT_LT(loop.worst_deviation(period, stall + 1 + r.exact_from, loop.durations.size()), 0.01)
        << r.fps << " fps after " << r.stall_ms << " ms";
    for (const double wait : loop.waits) ASSERT_LE(wait, 2.0 * period);
  }
}

TEST(display_pacing, a_rate_the_counting_rule_refuses_paces_as_24) {
  const double rates[] = {std::numeric_limits<double>::quiet_NaN(), -1.0, 0.0, std::numeric_limits<double>::infinity(),
                          1e300, std::numeric_limits<double>::max(), 1e-3, 1e-300};
  for (const double fps : rates) {
    EXPECT_DOUBLE_EQ(kd::display_pacing::period_ms(fps), 1000.0 / 24.0) << fps;
    paced_loop loop;
    loop.run(fps, 2.0, 600);
    EXPECT_LT(loop.worst_deviation(1000.0 / 24.0, 500, 600), 0.002) << fps;
  }
}

TEST(display_pacing, a_change_of_rate_is_followed_within_a_window) {
  paced_loop loop;
  loop.run(25.0, 2.0, 600);
  loop.run(60.0, 2.0, 600);
  EXPECT_LT(loop.worst_deviation(1000.0 / 60.0, 600 + 96, 1200), 0.01);
}

TEST(display_pacing, deadlines_saturate_instead_of_wrapping) {
  constexpr int64_t most = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(kd::pacing_deadline_ns(1'000, 2.5), 2'501'000);
  EXPECT_EQ(kd::pacing_deadline_ns(1'000, 0.0), 1'000);
  EXPECT_EQ(kd::pacing_deadline_ns(1'000, -5.0), 1'000);
  EXPECT_EQ(kd::pacing_deadline_ns(1'000, std::numeric_limits<double>::quiet_NaN()), 1'000);
  EXPECT_EQ(kd::pacing_deadline_ns(most - 10, 1.0), most);
  EXPECT_EQ(kd::pacing_deadline_ns(1'000, 1e300), most);
}

}  // namespace
