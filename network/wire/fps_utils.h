#pragma once
#include <array>
#include <utility>

#include "network/wire/wire_enums.h"

namespace kavo::network {

namespace fps_utils {
// Numerator and denominator of each fps value, indexed by the value (fps_override's rate is the
// header's fps_value, fps_max is DBL_MAX).
extern const std::array<std::pair<double, double>, 11> fps_num_den;

// The fastest rate a stream is taken to have: the display's refresh ceiling. Frame periods, queue
// capacities and output timing derived from a faster claim would be absurd.
inline constexpr double max_counting_rate = 240.0;
// The slowest: one frame a second. A slower claim would make the display thread wait minutes (or for
// ever) for its next frame, and its period in microseconds would overflow any integer.
inline constexpr double min_counting_rate = 1.0;

// The one rate rule of the system: the rate that frame times, timecodes, display periods and queue
// capacities count with. A rate that is not finite or lies outside min_counting_rate..max_counting_rate
// counts as 24 (this covers fps_none, fps_max, negative or unknown values and a NaN override).
double counting_rate(network::fps value, double fps_value);
double counting_rate(double rate);
}  // namespace fps_utils

extern const std::array<network::fps, 11> fps_array;

}  // namespace kavo::network
