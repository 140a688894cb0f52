/*
 * Runs thirty numbers through a four-slot ring, three per lap, so laps start at different slots,
 * and checks size, order and emptiness after a reset.
 */
#include "system/tasks/ring_buffer.h"

#include <gtest/gtest.h>

namespace {

TEST(ring_buffer, keeps_first_in_first_out_order_across_laps) {
  kavo::system::ring_buffer<int, 4> ring;
  int next_in = 0;
  int next_out = 0;
  for (int lap = 0; lap < 10; ++lap) {
    for (int i = 0; i < 3; ++i) ring.push(next_in++);
    EXPECT_EQ(ring.size(), 3u);
    EXPECT_EQ(ring.front(), next_out);
    while (!ring.empty()) EXPECT_EQ(ring.pop(), next_out++);
  }
  ring.push(1);
  ring.reset();
  EXPECT_TRUE(ring.empty());
}

}  // namespace
