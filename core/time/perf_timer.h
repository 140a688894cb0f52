#pragma once
// Scope timers for profiling passes: the elapsed time lands in the caller's variable when the scope ends.
#include <chrono>
#include <cstdint>

namespace kavo::core {

class PerfTimerMs {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  explicit PerfTimerMs(uint32_t& target_ms) : target(target_ms), start(now()) {}
  ~PerfTimerMs();  // whole milliseconds, truncated
  PerfTimerMs(const PerfTimerMs&) = delete;
  PerfTimerMs& operator=(const PerfTimerMs&) = delete;

  static time_point now() { return std::chrono::steady_clock::now(); }
  // True once more than `ms` whole milliseconds have passed since `since` (exactly `ms` is not enough).
  static bool elapsed(time_point since, uint32_t ms);

 private:
  uint32_t& target;
  time_point start;
};

class PerfTimerMcs {
 public:
  explicit PerfTimerMcs(uint32_t& target_us) : target(target_us), start(std::chrono::steady_clock::now()) {}
  ~PerfTimerMcs();  // whole microseconds, truncated
  PerfTimerMcs(const PerfTimerMcs&) = delete;
  PerfTimerMcs& operator=(const PerfTimerMcs&) = delete;

 private:
  uint32_t& target;
  std::chrono::steady_clock::time_point start;
};

}  // namespace kavo::core
