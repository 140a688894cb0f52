#pragma once
// One block of audio as the hub hands it out: the producer's header and the samples converted once to
// 32-bit float, interleaved.
#include <cstdint>
#include <vector>

#include "network/wire/audio_header.h"

namespace kd {

struct AudioFrame {
  AudioFrame() = default;
  // Converts `data` by the header: 32-bit blocks are copied, 16-bit ones scaled by 2^-15, any other
  // width gives zeros of the block's length. Never reads more than the header's `size` bytes of
  // `data`; samples beyond them stay zero. A block is_acceptable_audio_block refuses keeps its header
  // but gets no samples and a duration of 0, so a hostile header cannot make it allocate.
  AudioFrame(const kavo::network::audio_header& header, const uint8_t* data, uint64_t receive_time,
             int64_t time_stamp);

  kavo::network::audio_header header;
  std::vector<float> samples;  // frames x channels
  uint64_t receive_time = 0;    // steady-clock microseconds, from the producer
  int64_t time_stamp = INT64_MIN;
  int64_t duration_ns = 0;  // 0 when the rate is 0 or less
};

// Whether the hub takes a block with this header: at least one channel, and no more samples than
// kavo::network::max_audio_bytes of floats would hold.
bool is_acceptable_audio_block(const kavo::network::audio_header& header);

// A float sample as 16-bit PCM: full scale is +-32767 so -1.0 and 1.0 stay symmetric, beyond it
// clipped, within it truncated toward zero; NaN is silence rather than an undefined conversion.
int16_t float_to_pcm16(float x);

}  // namespace kd
