#pragma once
// Blocks of audio as a producer hands them to the hub, for the hub's tests.
#include <cstdint>
#include <cstring>
#include <vector>

#include "network/wire/audio_header.h"

namespace kavo::test {

inline kavo::network::audio_header audio_block_header(uint64_t frames, int32_t channels, int32_t bits_per_sample,
                                                      uint64_t size) {
  kavo::network::audio_header header;
  header.size = size;
  header.frames = frames;
  header.sample_rate = 48000;
  header.bits_per_sample = bits_per_sample;
  header.channels = channels;
  return header;
}

inline std::vector<uint8_t> float_bytes(const std::vector<float>& samples) {
  std::vector<uint8_t> bytes(samples.size() * sizeof(float));
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

inline std::vector<uint8_t> pcm16_bytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes(samples.size() * sizeof(int16_t));
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// A 32-bit float block whose every sample is `value`, so a reader can tell the blocks apart.
struct marked_block {
  kavo::network::audio_header header;
  std::vector<uint8_t> bytes;
};

inline marked_block marked_float_block(uint64_t frames, int32_t channels, float value) {
  marked_block block;
  block.bytes = float_bytes(std::vector<float>(frames * static_cast<uint64_t>(channels), value));
  block.header = audio_block_header(frames, channels, 32, block.bytes.size());
  return block;
}

}  // namespace kavo::test
