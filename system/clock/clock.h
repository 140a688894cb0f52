#pragma once
// The process's monotonic clock: nanoseconds since the first `setup`, lock-free on any thread once set
// up. CLOCK_MONOTONIC does not jump with the wall clock and does not count time asleep.
#include <cstdint>

namespace kavo::system {

struct clock {
  // Once per process; later calls keep the first start.
  static void setup();
  static uint64_t now_ns();
  static uint64_t now_us();  // truncated to whole microseconds
  static uint64_t now_ms();  // truncated to whole milliseconds
  // An interruption by a signal sleeps on for the remaining time; any other failure ends the sleep.
  static void sleep_ms(unsigned ms);
  static void sleep_us(unsigned us);
};

}  // namespace kavo::system
