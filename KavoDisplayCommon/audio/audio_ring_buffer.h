#pragma once
// One second of captured audio between the tap's I/O thread (the only writer) and the processing
// thread (the only reader). Positions are published with release and read with acquire, so the reader
// sees every sample written before the position it reads; nothing here locks or allocates after
// construction.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kd {

class AudioRingBuffer {
 public:
  static constexpr size_t capacity_frames = 48000;
  static constexpr int max_channels = 16;

  AudioRingBuffer();

  // Set at each start, before the writer runs; positions go back to 0 (the overrun total stays).
  void reset(int channels, int sample_rate);
  int channels() const { return channels_; }
  int sample_rate() const { return sample_rate_; }

  // Writer. A block that does not fit whole is dropped and counted as one overrun; false then, and for
  // more than 16 channels or no frames. `interleaved` null writes silence.
  bool push(const float* interleaved, size_t frames, int channels);
  bool push_planar(const float* const* buffers, size_t frames, int channels);

  // Reader: up to `max_frames` frames interleaved with `channels` channels (those the ring lacks are
  // zeros); the frames read.
  size_t read(float* dst, size_t max_frames, int channels);
  // Adds up to `max_frames` frames into `dst` instead of overwriting it.
  size_t read_adding(float* dst, size_t max_frames, int channels);

  size_t available() const;
  size_t free_frames() const { return capacity_frames - 1 - available(); }
  uint64_t overruns() const { return overruns_.load(std::memory_order_relaxed); }
  // Steady-clock nanoseconds of the last accepted write, or of the reset before any: a stream that has
  // just started is not yet a quiet one.
  int64_t last_write_ns() const { return last_write_ns_.load(std::memory_order_acquire); }

 private:
  template <class SampleAt>
  bool write(size_t frames, int channels, SampleAt sample_at);
  template <bool adding>
  size_t read_into(float* dst, size_t max_frames, int channels);

  std::array<std::unique_ptr<float[]>, max_channels> data_;
  int channels_ = 2;
  int sample_rate_ = 48000;
  std::atomic<uint64_t> write_pos_{0};
  std::atomic<uint64_t> read_pos_{0};
  std::atomic<uint64_t> overruns_{0};
  std::atomic<int64_t> last_write_ns_{0};
};

}  // namespace kd
