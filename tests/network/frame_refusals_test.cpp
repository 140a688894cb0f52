// Refused frames reach the log the first time of each kind, then once per period with a count.
#include <gtest/gtest.h>

#include <string>

#include "network/zmq/frame_refusals.h"
#include "tests/support/log_capture.h"

namespace {
using namespace kavo::network;

// Times are in nanoseconds, so the period of 10 * second below is 10 s.
constexpr int64_t second = 1'000'000'000;

TEST(frame_refusals, first_of_each_kind_at_once_then_once_per_period_with_the_count) {
  struct event {
    double at_s;
    frame_refusal kind;
    const char* expected_line;  // nullptr: nothing logged
  };
  // Each kind has its own period. The header line at 0.0 holds back those at 1.0, 5.0 and 9.9; at
  // 10.5 the period is over and the line counts these three and itself, 4. For limits, 11.5 is 9.5
  // s after the line at 2.0 and stays quiet, 12.5 is 10.5 s after it and reports 2.
  const event events[] = {
      {0.0, frame_refusal::header, "client_zmq: refused a frame (header): reason 0"},
      {1.0, frame_refusal::header, nullptr},
      {2.0, frame_refusal::limits, "client_zmq: refused a frame (limits): reason 2"},
      {5.0, frame_refusal::header, nullptr},
      {9.9, frame_refusal::header, nullptr},
      {10.5, frame_refusal::header, "client_zmq: refused 4 frames (header) since the last report; the latest: reason 5"},
      {11.0, frame_refusal::header, nullptr},
      {11.5, frame_refusal::limits, nullptr},
      {12.5, frame_refusal::limits, "client_zmq: refused 2 frames (limits) since the last report; the latest: reason 8"},
  };
  kavo::test::log_capture log;
  frame_refusals refusals(10 * second);
  int asked = 0;
  for (size_t i = 0; i < std::size(events); ++i) {
    const size_t lines_before = log.lines().size();
    // The time is passed in, so the table plays 12.5 s without any waiting.
    refusals.refuse(events[i].kind, static_cast<int64_t>(events[i].at_s * second), [&] {
      ++asked;
      return "reason " + std::to_string(i);
    });
    const auto lines = log.lines();
    if (events[i].expected_line == nullptr) {
      EXPECT_EQ(lines.size(), lines_before) << "event " << i << ": " << lines.back();
    } else {
      ASSERT_EQ(lines.size(), lines_before + 1) << "event " << i;
      EXPECT_EQ(lines.back(), events[i].expected_line) << "event " << i;
    }
  }
  EXPECT_EQ(asked, 4) << "a reason is built only for a line that is logged";
  // The totals include refusals that were not logged.
  EXPECT_EQ(refusals.count(frame_refusal::header), 6u);
  EXPECT_EQ(refusals.count(frame_refusal::limits), 3u);
  EXPECT_EQ(refusals.count(frame_refusal::parts), 0u);

  // Only the header refusal at 11.0 is still unreported; the limits line at 12.5 had cleared its
  // own kind.
  refusals.flush();
  EXPECT_EQ(log.lines().back(), "client_zmq: refused 1 more frames (header) since the last report");
  EXPECT_EQ(log.count("more frames (limits)"), 0u) << "nothing left to report";
  EXPECT_EQ(log.count("(parts)"), 0u);
}

}  // namespace
