#include "tests/e2e_life/bars_marker.h"

#include <cmath>

namespace kavo::e2e {
namespace {

// Above the brightest bar (235) with room for a scaler's rounding, below the marker's 255.
constexpr int marker_floor = 246;

}  // namespace

std::optional<int> bars_frame_slot(const std::vector<int>& smallest_channel, int source_width) {
  const int width = static_cast<int>(smallest_channel.size());
  if (width == 0 || source_width < 8) return std::nullopt;
  int first = -1, end = -1, runs = 0;
  for (int x = 0; x < width; ++x) {
    const bool on = smallest_channel[static_cast<size_t>(x)] >= marker_floor;
    const bool was_on = x > 0 && smallest_channel[static_cast<size_t>(x - 1)] >= marker_floor;
    if (on && !was_on) {
      ++runs;
      first = x;
    }
    if (on) end = x + 1;
  }
  const double scale = static_cast<double>(width) / source_width;
  const double run = end - first;
  // A scaler may soften the marker's edges by a pixel each side; anything wider is not the marker.
  if (runs != 1 || run > 8.0 * scale + 3.0) return std::nullopt;
  const double centre = (first + end) / 2.0;
  const int period = bars_marker_period(source_width);
  const int slot = static_cast<int>(std::lround(centre / (8.0 * scale) - 0.5));
  return ((slot % period) + period) % period;
}

int bars_slots_forward(int from, int to, int period) { return ((to - from) % period + period) % period; }

}  // namespace kavo::e2e
