/*
 * Turns a byte budget into a frame count by integer division, clamped between a small floor and
 * the caller's limit.
 */
#include "network/zmq/receive_budget.h"

#include <algorithm>

namespace kavo::network {

namespace {
constexpr uint64_t fewest_parked = 2;
constexpr uint64_t fewest_waiting = 4;

uint64_t frames_within(uint64_t budget, uint64_t frame_bytes, uint64_t fewest, uint64_t most) {
  if (frame_bytes == 0) return most;
  // The floor yields to `most`: for 200 MiB frames, 256 / 200 = 1 is raised to 2, but stays 1 when
  // `most` is 1.
  return std::min(most, std::max(std::min(fewest, most), budget / frame_bytes));
}
}  // namespace

int32_t parked_messages_for(uint64_t frame_bytes, int32_t hwm) {
  const uint64_t most = hwm > 0 ? static_cast<uint64_t>(hwm) : uint64_t{INT32_MAX};
  // Returned before the clamp, which would turn an hwm of 0 into INT32_MAX.
  if (frame_bytes == 0) return hwm;
  return static_cast<int32_t>(frames_within(parked_budget_bytes, frame_bytes, fewest_parked, most));
}

uint32_t waiting_frames_for(uint64_t frame_bytes, uint32_t queue_frames) {
  return static_cast<uint32_t>(frames_within(waiting_budget_bytes, frame_bytes, fewest_waiting, queue_frames));
}

}  // namespace kavo::network
