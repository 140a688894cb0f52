#pragma once
#include <cstdint>

namespace kavo::network {

// How the two ends of the frame link queue frames; both ends build it from KAVO_ZMQ_LIVE_PREVIEW, so
// they agree as long as they run with the same environment.
struct zmq_queue_policy {
  uint32_t live_preview = 0;  // 1: time-stamped frames, the newest wins; 0: every frame in order
  int32_t hwm = 75;           // ZeroMQ high-water mark of the send or receive queue, in messages
  int64_t age_budget_ms = 0;  // subscriber, live preview: frames older than this are dropped; 0 = no limit

  static zmq_queue_policy from_environment();
};
static_assert(sizeof(zmq_queue_policy) == 16);

inline constexpr zmq_queue_policy queue_mode_policy{0, 75, 0};
inline constexpr zmq_queue_policy live_preview_policy{1, 3, 100};

}  // namespace kavo::network
