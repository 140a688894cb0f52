#include "platform/ndi/send_clock.h"

#include <cmath>

#include "network/wire/fps_utils.h"

namespace kavo::platform::ndi {

steady_time send_release_time(const send_clock& clock, steady_time now) {
  if (!clock.started || clock.next_due <= now) return now;
  return clock.next_due;
}

void advance_send_clock(send_clock& clock, steady_time returned_at, std::chrono::nanoseconds period) {
  clock.started = true;
  clock.next_due = returned_at + period;
}

std::chrono::nanoseconds video_frame_period(int frame_rate_N, int frame_rate_D) {
  // A denominator of 0 claims no rate; the rate rule counts it as 24, like any other unusable claim.
  const double claimed = frame_rate_D == 0 ? 0.0 : static_cast<double>(frame_rate_N) / frame_rate_D;
  const double rate = network::fps_utils::counting_rate(claimed);
  // Rounded up, so that waiting one period never returns a fraction of a nanosecond early.
  return std::chrono::nanoseconds(static_cast<long long>(std::ceil(1e9 / rate)));
}

std::chrono::nanoseconds audio_block_duration(int sample_rate, int no_samples) {
  if (sample_rate <= 0 || no_samples <= 0) return std::chrono::nanoseconds(0);
  const long long numerator = static_cast<long long>(no_samples) * 1'000'000'000LL;
  return std::chrono::nanoseconds((numerator + sample_rate - 1) / sample_rate);
}

}  // namespace kavo::platform::ndi
