#include "KavoDisplayCommon/ndi/ndi_audio_convert.h"

#include <cmath>

namespace kd {
namespace {

// Sample `channel` of source frame `frame`, mapped to output channel `c`; silence past the end.
float mapped_source_sample(const std::deque<float>& buffer, size_t frame, int c, int in_ch, int out_ch) {
  const size_t in_channels = static_cast<size_t>(in_ch);
  const size_t first = frame * in_channels;
  if (first + in_channels > buffer.size()) return 0.0f;
  if (out_ch == in_ch) return buffer[first + static_cast<size_t>(c)];
  if (out_ch == 1) {
    float sum = 0.0f;
    for (size_t k = 0; k < in_channels; ++k) sum += buffer[first + k];
    return sum / static_cast<float>(in_ch);
  }
  if (out_ch == 2 && in_ch == 1) return buffer[first];
  return c < in_ch ? buffer[first + static_cast<size_t>(c)] : 0.0f;
}

}  // namespace

void write_output_audio_from_delay_buffer(std::deque<float>& buffer, double& read_pos, float* out, size_t frames,
                                          int in_ch, int in_rate, int out_ch, int out_rate) {
  if (out == nullptr || frames == 0 || in_ch <= 0 || in_rate <= 0 || out_ch <= 0 || out_rate <= 0) return;
  // Positions as quotients of integers, exact whenever they land on a whole frame: 480 frames at
  // 44100 -> 48000 end at 441.0, not at 440.999... (which would hold a frame back every pass).
  const double rate_in = in_rate;
  const double rate_out = out_rate;
  for (size_t i = 0; i < frames; ++i) {
    const double p = read_pos + static_cast<double>(i) * rate_in / rate_out;
    const double whole = std::floor(p);
    const auto k = static_cast<size_t>(whole);
    const auto t = static_cast<float>(p - whole);
    for (int c = 0; c < out_ch; ++c) {
      const float s0 = mapped_source_sample(buffer, k, c, in_ch, out_ch);
      // On a whole frame the next one plays no part: a NaN there must not spill into this one.
      const float s1 = t == 0.0f ? s0 : mapped_source_sample(buffer, k + 1, c, in_ch, out_ch);
      out[i * static_cast<size_t>(out_ch) + static_cast<size_t>(c)] = s0 + (s1 - s0) * t;
    }
  }
  const double end = read_pos + static_cast<double>(frames) * rate_in / rate_out;
  const double used = std::floor(end);
  const double used_samples = used * in_ch;
  if (used_samples >= static_cast<double>(buffer.size())) {
    buffer.clear();
    read_pos = 0.0;
    return;
  }
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(used_samples));
  read_pos = end - used;
}


}  // namespace kd
