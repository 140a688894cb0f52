/*
 * Moves float frames from one writer to one reader through per-channel arrays indexed by two
 * wrapping positions. push and push_planar differ only in how they fetch a sample and share write;
 * read and read_adding share read_into. Each side advances its own position after copying its
 * samples, while reset moves both, so it must run while neither side is active.
 */
#include "KavoDisplayCommon/audio/audio_ring_buffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kd {
namespace {

// With read at 47990 and write at 10, (10 + 48000 - 47990) % 48000 gives 20 frames. Equal
// positions give 0, so equality means empty.
uint64_t frames_between(uint64_t read, uint64_t write) {
  // Positions live in 0..capacity-1, so the distance wraps: a plain difference is wrong after a wrap.
  return (write + AudioRingBuffer::capacity_frames - read) % AudioRingBuffer::capacity_frames;
}

int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

AudioRingBuffer::AudioRingBuffer() {
  for (auto& channel : data_) channel = std::make_unique<float[]>(capacity_frames);  // zeroed
}

void AudioRingBuffer::reset(int channels, int sample_rate) {
  channels_ = std::clamp(channels, 1, max_channels);
  sample_rate_ = sample_rate;
  write_pos_.store(0, std::memory_order_relaxed);
  read_pos_.store(0, std::memory_order_relaxed);
  last_write_ns_.store(steady_now_ns(), std::memory_order_release);
}

size_t AudioRingBuffer::available() const {
  return frames_between(read_pos_.load(std::memory_order_acquire), write_pos_.load(std::memory_order_acquire));
}

template <class SampleAt>
bool AudioRingBuffer::write(size_t frames, int channels, SampleAt sample_at) {
  if (channels > max_channels || channels < 1 || frames == 0) return false;
  const uint64_t read = read_pos_.load(std::memory_order_acquire);
  uint64_t write = write_pos_.load(std::memory_order_relaxed);
  // One slot stays unused, so at most 47999 frames are held: with 48000 the write position would
  // meet the read position and the full ring would look empty.
  const size_t free = capacity_frames - 1 - frames_between(read, write);
  if (free < frames) {
    overruns_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  for (size_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) data_[c][write] = sample_at(f, c);
    write = (write + 1) % capacity_frames;
  }
  // Published once, after the last frame is stored, so the reader sees a block whole or not at
  // all.
  write_pos_.store(write, std::memory_order_release);
  last_write_ns_.store(steady_now_ns(), std::memory_order_release);
  return true;
}

bool AudioRingBuffer::push(const float* interleaved, size_t frames, int channels) {
  if (interleaved == nullptr) return write(frames, channels, [](size_t, int) { return 0.0f; });
  return write(frames, channels, [&](size_t f, int c) { return interleaved[f * channels + c]; });
}

bool AudioRingBuffer::push_planar(const float* const* buffers, size_t frames, int channels) {
  return write(frames, channels, [&](size_t f, int c) { return buffers[c][f]; });
}

template <bool adding>
size_t AudioRingBuffer::read_into(float* dst, size_t max_frames, int channels) {
  uint64_t read = read_pos_.load(std::memory_order_relaxed);
  const uint64_t write = write_pos_.load(std::memory_order_acquire);
  const size_t n = std::min<size_t>(max_frames, frames_between(read, write));
  // With a 2-channel ring and 6 channels asked for, 2 are copied. The other 4 are zeroed when
  // overwriting and left as they were when adding.
  const int copied = std::min(channels_, channels);
  for (size_t f = 0; f < n; ++f) {
    float* out = dst + f * channels;
    for (int c = 0; c < copied; ++c) {
      if constexpr (adding) {
        out[c] += data_[c][read];
      } else {
        out[c] = data_[c][read];
      }
    }
    if constexpr (!adding) {
      for (int c = copied; c < channels; ++c) out[c] = 0.0f;
    }
    read = (read + 1) % capacity_frames;
  }
  read_pos_.store(read, std::memory_order_release);
  return n;
}

size_t AudioRingBuffer::read(float* dst, size_t max_frames, int channels) {
  return read_into<false>(dst, max_frames, channels);
}

size_t AudioRingBuffer::read_adding(float* dst, size_t max_frames, int channels) {
  return read_into<true>(dst, max_frames, channels);
}

}  // namespace kd
