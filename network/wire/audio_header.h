#pragma once
#include <cstddef>
#include <cstdint>

namespace kavo::network {

// Describes the optional audio part of a frame message (48 bytes, at offset 112 of the frame header).
struct audio_header {
  uint64_t size = 0;    // bytes of the audio part; 0 = no audio part
  uint64_t frames = 0;  // samples per channel
  int32_t sample_rate = 0;
  int32_t bits_per_sample = 0;  // 16 (signed integer) or 32 (float)
  int32_t channels = 0;
  uint8_t padding_28[4] = {};
  int64_t reserved_32 = INT64_MIN;
  uint64_t reserved_40 = 0;
};
static_assert(sizeof(audio_header) == 48);
static_assert(offsetof(audio_header, sample_rate) == 16);
static_assert(offsetof(audio_header, channels) == 24);
static_assert(offsetof(audio_header, reserved_32) == 32);

// Receivers accept at most this much audio with one frame.
inline constexpr uint64_t max_audio_bytes = 67'108'864;

}  // namespace kavo::network
