/*
 * Reads a raw monotonic clock as fractional seconds: 5 s and 250,000,000 ns give 5.25.
 */
#include "core/time/wall_clock.h"

#include <ctime>

namespace kavo::core::utils {

bool init_clock() { return true; }

double get_wall_clock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1'000'000'000.0;
}

}  // namespace kavo::core::utils
