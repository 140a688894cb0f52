/*
 * Measures on the steady clock, so changes to the system time do not affect the results.
 */
#include "core/time/perf_timer.h"

namespace kavo::core {

PerfTimerMs::~PerfTimerMs() {
  target = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now() - start).count());
}

bool PerfTimerMs::elapsed(time_point since, uint32_t ms) {
  // The truncated count is compared: with ms = 10, 10.9 ms counts as 10 and gives false.
  return std::chrono::duration_cast<std::chrono::milliseconds>(now() - since).count() > static_cast<int64_t>(ms);
}

PerfTimerMcs::~PerfTimerMcs() {
  target = static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace kavo::core
