// The test-pattern source's rate: the header's rate for each paced rate, and the due times of frames
// on an injected steady clock.
#include <gtest/gtest.h>

#include <chrono>

#include "KavoDisplayCommon/tester/tester_pacing.h"

namespace {
using kavo::network::fps;
using namespace std::chrono_literals;
using clock_type = kd::frame_pacer::clock;

// Checks the two halves of pacing without waiting: the mapping from a rate to header fields, and
// the pacer's due times computed from time points passed in. The pacer remembers its schedule
// between calls, so its steps depend on their order until reset clears it.
TEST(tester_rate, the_header_carries_the_rate_the_source_paces_at) {
  struct rate_case {
    int paced;
    fps header;
    double value;
  };
  const rate_case cases[] = {{0, fps::fps_none, 0},     {24, fps::fps_24, 0},        {25, fps::fps_25, 0},
                             {30, fps::fps_30, 0},      {50, fps::fps_50, 0},        {60, fps::fps_60, 0},
                             {48, fps::fps_override, 48}, {1, fps::fps_override, 1}, {255, fps::fps_override, 255}};
  for (const rate_case& c : cases) {
    kavo::network::image_header header;
    // A leftover value that each rate must overwrite, with 0 where the rate has its own header
    // value.
    header.fps_value = 99.0;
    kd::set_header_rate(header, c.paced);
    EXPECT_EQ(header.fps, c.header) << c.paced;
    EXPECT_EQ(header.fps_value, c.value) << c.paced;
  }
}

TEST(frame_pacer, frames_are_due_a_period_apart_whatever_a_send_takes) {
  const clock_type::time_point t0{std::chrono::seconds(1000)};
  constexpr auto period = std::chrono::microseconds(1'000'000 / 50);
  struct step {
    std::chrono::microseconds now;  // after t0
    std::chrono::microseconds due;  // after t0
    const char* what;
  };
  const step steps[] = {
      {0us, period, "the first frame waits a period"},
      {period + 5ms, 2 * period, "a 5 ms send does not push the next frame back"},
      {2 * period + 1ms, 3 * period, "a frame sent late keeps the schedule"},
      {3 * period + period + 1ms, 4 * period, "less than a period behind: still on the schedule"},
      {10 * period, 10 * period, "more than a period behind: due now, no burst"},
      {10 * period + 2ms, 11 * period, "and the schedule goes on from there"},
  };
  kd::frame_pacer pacer;
  // At 50 the period is 20 ms. A call at 81 ms, after a due time of 60, still gives 80; one at 200
  // ms would give 100, too far back, so it gives 200.
  for (const step& s : steps) EXPECT_EQ(pacer.next_due(t0 + s.now, 50), t0 + s.due) << s.what;
  pacer.reset();
  // Without the reset the old schedule would be far behind and the frame due at once.
  EXPECT_EQ(pacer.next_due(t0 + 20 * period, 25), t0 + 20 * period + 40ms) << "after a reset, one period from now";
}

}  // namespace
