#pragma once
// How often a recurring problem of the frame link reaches the log: the first occurrence at once, then
// at most one line per period, which carries the number of occurrences since the line before. A sender
// that keeps sending bad frames, or a host that keeps running out of memory, shows up in the log
// without filling it. Not synchronised: each throttle belongs to one thread or one lock.
#include <cstdint>

namespace kavo::network {

class log_throttle {
 public:
  explicit log_throttle(int64_t period_ns) : period(period_ns) {}

  // Counts one occurrence at `now_ns`. Returns the number of occurrences the line logged now covers
  // (this one included), or 0 when nothing is to be logged now.
  uint64_t occur(int64_t now_ns) {
    ++unreported;
    if (logged && now_ns - last_logged_ns < period) return 0;
    logged = true;
    last_logged_ns = now_ns;
    const uint64_t covered = unreported;
    unreported = 0;
    return covered;
  }

  // Occurrences not yet covered by a line; taking them resets the count.
  uint64_t take_unreported() {
    const uint64_t left = unreported;
    unreported = 0;
    return left;
  }

 private:
  int64_t period;
  int64_t last_logged_ns = 0;
  uint64_t unreported = 0;
  bool logged = false;
};

}  // namespace kavo::network
