#pragma once
// What one run of a road saw, frame by frame, and the figures made of it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace bench_road {

// The p-quantile of the non-zero values (0 = never measured); 0 when there are none.
inline double quantile(std::vector<double> values, double p) {
  values.erase(std::remove(values.begin(), values.end(), 0.0), values.end());
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

struct road_figures {
  uint64_t sent = 0;
  uint64_t received = 0;
  uint64_t shown = 0;
  // Latency from the send to the present that showed the frame, by frame index; 0 = never shown.
  std::vector<double> present_ms;

  double percentile(double p) const { return quantile(present_ms, p); }

  // The latency quantile of the frames sent in window `w` of `frames_per_window` frames.
  double window_percentile(size_t w, size_t frames_per_window, double p) const {
    const size_t begin = std::min(present_ms.size(), w * frames_per_window);
    const size_t end = std::min(present_ms.size(), begin + frames_per_window);
    return quantile(std::vector<double>(present_ms.begin() + static_cast<std::ptrdiff_t>(begin),
                                        present_ms.begin() + static_cast<std::ptrdiff_t>(end)),
                    p);
  }
  size_t window_count(size_t frames_per_window) const {
    return frames_per_window == 0 ? 0 : (present_ms.size() + frames_per_window - 1) / frames_per_window;
  }
};

}  // namespace bench_road
