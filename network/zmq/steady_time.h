/*
 * Reads two clocks as integers: a monotonic one for measuring intervals, the system one for
 * timestamps.
 */
#pragma once
#include <chrono>
#include <cstdint>

namespace kavo::network {

inline int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// May jump backwards when the system time is set.
inline uint64_t wall_clock_now_us() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

}  // namespace kavo::network
