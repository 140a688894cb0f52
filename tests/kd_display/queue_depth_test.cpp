// The display thread's hold on the queue's depth, iteration by iteration: jitter around the depth is
// left alone, a small backlog that lasts is shown away, a large one is given back down to the depth,
// and a burst that drains by itself is not cut.
#include "KavoDisplayCommon/display/queue_depth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the rule does at each iteration for the due counts of a row: "." nothing, a number of frames
// given back, "h" a half-period wait.
std::string actions(const std::vector<size_t>& due) {
  kd::queue_depth rule;
  std::string out;
  for (size_t d : due) {
    const size_t given = rule.give_back(d);
    const bool hurried = rule.hurry();
    out += given > 0 ? std::to_string(given) : hurried ? "h" : ".";
  }
  return out;
}

TEST(queue_depth, shows_away_a_small_lasting_backlog_and_gives_back_a_large_one) {
  static_assert(kd::queue_depth::depth == 3 && kd::queue_depth::slack == 2 && kd::queue_depth::patience == 6);
  struct row {
    const char* name;
    std::vector<size_t> due;
    std::string expected;
  };
  const row rows[] = {
      {"at the depth", {3, 3, 3, 3, 3, 3, 3, 3}, "........"},
      {"jitter of one frame", {4, 3, 4, 4, 3, 4, 4, 3, 4}, "........."},
      {"empty and short queues", {0, 1, 2, 0, 3}, "....."},
      {"one frame over for six iterations: two half-period waits", {4, 4, 4, 4, 4, 4, 4, 3, 3}, ".....hh.."},
      {"two frames over, as after a start timer that found five", {5, 5, 5, 5, 5, 5, 5, 5, 5, 4, 3}, ".....hhhh.."},
      {"a backlog after a stall, cut once to the depth", {12, 12, 12, 12, 12, 12, 3, 3}, ".....9.."},
      {"the fewest of the six counts", {12, 11, 10, 9, 8, 12}, ".....5"},
      {"a burst that drains is not cut", {8, 7, 6, 5, 4, 3, 3}, "......."},
      {"a backlog that comes back is cut again", {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, ".....6.....6"},
  };
  for (const row& r : rows) EXPECT_EQ(actions(r.due), r.expected) << r.name;
}

TEST(queue_depth, the_earliest_due_frame_is_always_left_to_show) {
  kd::queue_depth rule;
  for (int i = 0; i < 5; ++i) rule.give_back(20);
  EXPECT_EQ(rule.give_back(20), 17u) << "20 due, the earliest shown, the newest 2 stay";
  for (int i = 0; i < 5; ++i) rule.give_back(6);
  EXPECT_LE(rule.give_back(6), 5u);
}

TEST(queue_depth, a_restart_forgets_the_iterations_before_it) {
  kd::queue_depth rule;
  for (int i = 0; i < 5; ++i) rule.give_back(10);
  rule.restart();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rule.give_back(10), 0u) << i;
  EXPECT_EQ(rule.give_back(10), 7u);
  // A restart also ends the half-period waits still to come.
  for (int i = 0; i < 6; ++i) rule.give_back(4);
  rule.restart();
  EXPECT_FALSE(rule.hurry());
}

}  // namespace
