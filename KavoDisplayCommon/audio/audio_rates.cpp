// The hub's rate arithmetic, resampler and stereo down-mix. Each refuses a rate of 0 or less before
// dividing by it: the quotient would be infinite or NaN, and converting that to a frame count or an
// index is undefined.
#include <cmath>
#include <cstdint>

#include "KavoDisplayCommon/audio/audio_manager.h"

namespace kd {
namespace {

// 2^64 is exact in double; anything at or above it has no size_t value.
constexpr double first_count_past_size_t = 18446744073709551616.0;
static_assert(sizeof(size_t) == 8);

// A frame count too large to represent is refused as 0, the same as a meaningless rate: a caller sizes
// a buffer by it.
size_t rate_frames_or_zero(double frames) {
  if (!(frames >= 0.0) || frames >= first_count_past_size_t) return 0;
  return static_cast<size_t>(frames);
}

}  // namespace

size_t AudioManager::calculate_out_frames_needed(size_t in_frames, int in_rate, int out_rate) {
  if (in_rate <= 0 || out_rate <= 0) return 0;
  return rate_frames_or_zero(std::floor(static_cast<double>(out_rate) * static_cast<double>(in_frames) / in_rate));
}

size_t AudioManager::calculate_in_frames_needed(size_t out_frames, int in_rate, int out_rate) {
  if (in_rate <= 0 || out_rate <= 0) return 0;
  const double rounded_up = static_cast<double>(in_rate) * static_cast<double>(out_frames) + out_rate - 1;
  return rate_frames_or_zero(std::floor(rounded_up / out_rate));
}

void AudioManager::resample(const float* in, float* out, int channels, int in_frames, int out_frames,
                            int in_rate, int out_rate) {
  if (in == nullptr || out == nullptr || channels < 1 || out_frames < 1) return;
  if (in_rate <= 0 || out_rate <= 0) return;
  const double ratio = static_cast<double>(in_rate) / out_rate;
  const auto width = static_cast<size_t>(channels);
  for (int i = 0; i < out_frames; ++i) {
    // i x ratio stays below 2^31 x 2^31, well inside int64_t.
    const double position = i * ratio;
    const auto k = static_cast<int64_t>(std::floor(position));
    const auto t = static_cast<float>(position - static_cast<double>(k));
    float* target = out + static_cast<size_t>(i) * width;
    if (k >= in_frames) {
      for (size_t c = 0; c < width; ++c) target[c] = 0.0f;
      continue;
    }
    const float* here = in + static_cast<size_t>(k) * width;
    for (size_t c = 0; c < width; ++c) {
      // The last input frame has no successor to lean towards and is copied.
      target[c] = k + 1 < in_frames ? here[c] + (here[c + width] - here[c]) * t : here[c];
    }
  }
}

void AudioManager::convert_multichannels_to_2(const float* in, float* out, int in_channels, int /*ignored*/,
                                              int frames) {
  if (in == nullptr || out == nullptr || in_channels < 1 || frames < 1) return;
  const auto width = static_cast<size_t>(in_channels);
  for (size_t i = 0; i < static_cast<size_t>(frames); ++i) {
    const float* source = in + i * width;
    out[2 * i] = source[0];
    out[2 * i + 1] = in_channels == 1 ? source[0] : source[1];
  }
}

}  // namespace kd
