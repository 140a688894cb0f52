// What the receiving end may hold of a stream, by the size of its frames: libzmq's parked messages
// and the frames waiting for the display, both within their byte budgets and the limits given.
#include "network/zmq/receive_budget.h"

#include <gtest/gtest.h>

#include <string>

#include "network/zmq/zmq_queue_policy.h"

namespace {
using namespace kavo::network;

struct budget_case {
  const char* name;
  uint64_t frame_bytes;
  int32_t hwm;
  int32_t parked;
  uint32_t waiting;  // of a queue of 16
};

class receive_budget_table : public ::testing::TestWithParam<budget_case> {};

TEST_P(receive_budget_table, holds_as_many_frames_as_the_bytes_allow_within_the_limits) {
  const budget_case& c = GetParam();
  EXPECT_EQ(parked_messages_for(c.frame_bytes, c.hwm), c.parked);
  EXPECT_EQ(waiting_frames_for(c.frame_bytes, 16), c.waiting);
}

constexpr int32_t queue_hwm = queue_mode_policy.hwm;
constexpr int32_t live_hwm = live_preview_policy.hwm;

INSTANTIATE_TEST_SUITE_P(
    table, receive_budget_table,
    ::testing::Values(budget_case{"nothing_received_yet", 0, queue_hwm, queue_hwm, 16},
                      budget_case{"small_frames", 64 * 32 * 4, queue_hwm, queue_hwm, 16},
                      budget_case{"hd_8bit", 1920 * 1080 * 4, queue_hwm, 32, 16},
                      budget_case{"hd_16bit", 1920 * 1080 * 8, queue_hwm, 16, 16},
                      budget_case{"uhd_10bit", 3840 * 2160 * 4, queue_hwm, 8, 12},
                      budget_case{"uhd_10bit_live_preview", 3840 * 2160 * 4, live_hwm, live_hwm, 12},
                      budget_case{"uhd_16bit", 3840 * 2160 * 8, queue_hwm, 4, 6},
                      budget_case{"8k_16bit", 7680ull * 4320 * 8, queue_hwm, 2, 4},
                      budget_case{"no_hwm_small_frames", 64 * 32 * 4, 0, 32768, 16},
                      budget_case{"no_hwm_nothing_yet", 0, 0, 0, 16}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
