#pragma once
// The clock the NDI output paces by: std::chrono::steady_clock in nanoseconds, the clock the video
// thread's timed waits use too, so an enqueue time plus the delay is a deadline it can wait until.
#include <chrono>
#include <cstdint>

namespace kd {

inline int64_t ndi_steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline std::chrono::steady_clock::time_point ndi_steady_time(int64_t ns) {
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(ns)));
}

}  // namespace kd
