#include "KavoDisplayCommon/audio/audio_frame.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace kd {
namespace {

// Samples are read in place from the producer's buffer, which carries them little-endian.
static_assert(std::endian::native == std::endian::little);

constexpr double frame_ns_per_second = 1e9;

// `size` is the one length of `data` the producer vouches for; the header's frames x channels may
// claim more, and those samples stay zero.
size_t samples_within_size(uint64_t size, size_t bytes_per_sample, size_t wanted) {
  return static_cast<size_t>(std::min<uint64_t>(size / bytes_per_sample, wanted));
}

void pcm16_block_to_float(const uint8_t* data, size_t count, float* out) {
  constexpr float scale = 1.0f / 32768.0f;
  for (size_t i = 0; i < count; ++i) {
    int16_t sample;
    std::memcpy(&sample, data + i * sizeof(sample), sizeof(sample));  // the buffer need not be aligned
    out[i] = static_cast<float>(sample) * scale;
  }
}

}  // namespace

int16_t float_to_pcm16(float x) {
  if (std::isnan(x)) return 0;
  if (x < -1.0f) return -32767;
  if (x > 1.0f) return 32767;
  return static_cast<int16_t>(32767.0f * x);
}

bool is_acceptable_audio_block(const kavo::network::audio_header& header) {
  if (header.channels < 1) return false;
  // Divided rather than multiplied: frames x channels of a hostile header overflows 64 bits.
  const uint64_t max_samples = kavo::network::max_audio_bytes / sizeof(float);
  return header.frames <= max_samples / static_cast<uint64_t>(header.channels);
}

AudioFrame::AudioFrame(const kavo::network::audio_header& header_in, const uint8_t* data,
                       uint64_t receive_time_in, int64_t time_stamp_in)
    : header(header_in), receive_time(receive_time_in), time_stamp(time_stamp_in) {
  if (!is_acceptable_audio_block(header)) return;
  if (header.sample_rate > 0) {
    // At most max_audio_bytes / 4 frames, so the product stays far below 2^63.
    duration_ns = static_cast<int64_t>(static_cast<double>(header.frames) / header.sample_rate *
                                       frame_ns_per_second);
  }
  if (data == nullptr || header.size == 0) return;

  const size_t count = static_cast<size_t>(header.frames) * static_cast<size_t>(header.channels);
  if (count == 0) return;
  samples.assign(count, 0.0f);
  switch (header.bits_per_sample) {
    case 32:
      std::memcpy(samples.data(), data, samples_within_size(header.size, sizeof(float), count) * sizeof(float));
      break;
    case 16:
      pcm16_block_to_float(data, samples_within_size(header.size, sizeof(int16_t), count), samples.data());
      break;
    default:  // a width the hub does not decode is heard as silence of the block's length
      break;
  }
}

}  // namespace kd
