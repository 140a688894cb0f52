#pragma once
// One consumer of the audio hub: a bounded queue of converted blocks and the block being read, so a
// consumer pops exactly as many samples as it needs however the producer cut its blocks.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "KavoDisplayCommon/audio/audio_frame.h"

namespace kd {

class AudioSubscription {
 public:
  AudioSubscription(uint32_t id, std::function<void()> callback, size_t max_frames);
  ~AudioSubscription();
  AudioSubscription(const AudioSubscription&) = delete;
  AudioSubscription& operator=(const AudioSubscription&) = delete;

  uint32_t id() const { return id_; }

  // Queues a copy, dropping the oldest block once `max_frames` are queued, then calls the callback with
  // the queue's mutex held: the callback must not call back into this subscription.
  void push_frame(const AudioFrame& frame);
  void notify_callback();

  // Up to `count` samples, across blocks; false when nothing was taken. The header describes the last
  // block touched, with `frames`, `size` and `bits_per_sample` of what was returned.
  bool pop_samples_float(size_t count, std::vector<float>& out, kavo::network::audio_header& header,
                         int64_t* time_stamp);
  // The same as little-endian signed 16-bit samples.
  bool pop_samples(size_t count, std::vector<uint8_t>& out, kavo::network::audio_header& header);

  size_t get_available_samples() const;
  void clear_queue();
  void set_enabled(bool enabled);
  bool is_enabled() const;

 private:
  void clear_locked();  // with `mutex_` held

  const uint32_t id_;
  std::function<void()> callback_;
  const size_t max_frames_;

  mutable std::mutex mutex_;  // guards everything below
  std::deque<AudioFrame> queue_;  // oldest first
  AudioFrame current_;            // the block being read; its header is zero while none
  size_t cursor_ = 0;             // samples of `current_` already taken
  bool enabled_ = true;
};

}  // namespace kd
