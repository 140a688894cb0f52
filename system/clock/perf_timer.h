#pragma once
// Scope timers that write the elapsed whole milliseconds or microseconds of the process clock into a
// caller's variable when the scope ends. The clock must be set up.
#include <cstdint>

#include "system/clock/clock.h"

namespace kavo::system {

struct perf_timer_ms {
  unsigned& out;
  uint64_t start;

  explicit perf_timer_ms(unsigned& target) : out(target), start(clock::now_ms()) {}
  ~perf_timer_ms() { out = static_cast<unsigned>(clock::now_ms() - start); }
  perf_timer_ms(const perf_timer_ms&) = delete;
  perf_timer_ms& operator=(const perf_timer_ms&) = delete;

  static uint64_t now() { return clock::now_ms(); }

  // A rate limiter: true, and `last` moved to now, once more than `period` ms have passed since `last`.
  static bool elapsed(unsigned long long& last, unsigned period) {
    const uint64_t current = clock::now_ms();
    if (current < last || current - last <= period) return false;
    last = current;
    return true;
  }
};

struct perf_timer_mcs {
  unsigned& out;
  uint64_t start;

  explicit perf_timer_mcs(unsigned& target) : out(target), start(clock::now_us()) {}
  ~perf_timer_mcs() { out = static_cast<unsigned>(clock::now_us() - start); }
  perf_timer_mcs(const perf_timer_mcs&) = delete;
  perf_timer_mcs& operator=(const perf_timer_mcs&) = delete;
};

}  // namespace kavo::system
