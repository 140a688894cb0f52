/*
 * Turns a claimed frame rate into the one rate that counting code uses. The enum overload picks a
 * rate from the table or the override and hands it to the plain overload, which alone applies the
 * bounds and the fallback of 24.
 */
#include "network/wire/fps_utils.h"

#include <cfloat>
#include <cmath>

namespace kavo::network {

namespace fps_utils {

const std::array<std::pair<double, double>, 11> fps_num_den = {{
    {0, 1},
    {24000, 1001},
    {30000, 1250},
    {30000, 1200},
    {30000, 1001},
    {30000, 1000},
    {60000, 1200},
    {60000, 1001},
    {60000, 1000},
    {0, 1},
    {DBL_MAX, 1},
}};

double counting_rate(double rate) {
  constexpr double fallback = 24.0;
  return (std::isfinite(rate) && rate >= min_counting_rate && rate <= max_counting_rate) ? rate : fallback;
}

double counting_rate(network::fps value, double fps_value) {
  const auto index = static_cast<int32_t>(value);
  if (index < 0) return counting_rate(0.0);
  if (value == network::fps::fps_override) return counting_rate(fps_value);
  // An index past the table reads its last entry, DBL_MAX, which counts as 24.
  const auto& [num, den] = fps_num_den[index > 10 ? 10 : index];
  return counting_rate(num / den);
}

}  // namespace fps_utils

const std::array<network::fps, 11> fps_array = {
    fps::fps_none, fps::fps_23_98, fps::fps_24, fps::fps_25,       fps::fps_29_97, fps::fps_30,
    fps::fps_50,   fps::fps_59_94, fps::fps_60, fps::fps_override, fps::fps_max,
};

}  // namespace kavo::network
