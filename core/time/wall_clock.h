#pragma once
namespace kavo::core::utils {

bool init_clock();  // true: the clock needs no set-up; kept for callers that call it at start
// Seconds since the machine started, without time asleep and without clock slewing (CLOCK_MONOTONIC_RAW).
double get_wall_clock();

}  // namespace kavo::core::utils
