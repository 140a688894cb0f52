#include "KavoDisplayCommon/ndi/ndi_video_bound.h"

#include <algorithm>
#include <cmath>

#include "network/wire/fps_utils.h"

namespace kd {
namespace {

constexpr double undelayed_bound = 2.0;
constexpr double read_back_slack = 4.0;
constexpr double largest_bound = 400.0;

}  // namespace

ndi_video_bound ndi_video_queue_bound(int32_t delay_ms, int frame_rate_N, int frame_rate_D) {
  if (delay_ms < 1) return {};
  // A denominator of 0 or less has no rate to offer; NaN makes the rule take its fallback.
  const double claimed = frame_rate_D > 0 ? static_cast<double>(frame_rate_N) / frame_rate_D : std::nan("");
  const double counted = kavo::network::fps_utils::counting_rate(claimed);
  const bool unusable = counted != claimed;
  // Frames in the delay as one quotient of integers held exactly in doubles: 100 ms at 30/1 is then 3
  // frames, where 0.1 x 30 would round up to a fourth.
  const double delay = std::min(delay_ms, ndi_max_video_delay_ms);
  const double numerator = unusable ? delay * counted : delay * frame_rate_N;
  const double denominator = unusable ? 1000.0 : 1000.0 * frame_rate_D;
  const double frames =
      std::clamp(std::ceil(numerator / denominator) + read_back_slack, undelayed_bound, largest_bound);
  return {static_cast<size_t>(frames), unusable};
}

}  // namespace kd
