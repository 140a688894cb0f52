#pragma once
// The audio hub between producers (the system audio capture) and consumers (the NDI output): a block
// pushed once is converted once and queued on every enabled subscription. Pushes never block on a slow
// consumer; its queue drops the oldest blocks instead.
//
// Lock order: the hub's mutex, then a subscription's. A subscription's callback runs with both held.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "KavoDisplayCommon/audio/audio_subscription.h"

namespace kd {

class AudioManager {
 public:
  AudioManager() = default;
  ~AudioManager();  // shuts down first
  AudioManager(const AudioManager&) = delete;
  AudioManager& operator=(const AudioManager&) = delete;

  // A new subscription's id (from 1), or 0 once the hub is shut down and for a limit of 0 frames. The
  // callback runs with the hub's and the subscription's mutexes held: it must not call into the hub.
  uint32_t subscribe(std::function<void()> callback, size_t max_frames);
  void unsubscribe(uint32_t id);

  // A block with fewer than one channel or more samples than the wire allows is dropped with a log line.
  void push_audio_frame(const kavo::network::audio_header& header, const uint8_t* data,
                        uint64_t receive_time, int64_t time_stamp);
  bool pop_samples_float(uint32_t id, size_t count, std::vector<float>& out,
                         kavo::network::audio_header& header, int64_t* time_stamp);
  bool pop_samples(uint32_t id, size_t count, std::vector<uint8_t>& out,
                   kavo::network::audio_header& header);

  size_t get_available_samples(uint32_t id) const;
  void clear_queue(uint32_t id);
  void set_subscription_enabled(uint32_t id, bool enabled);
  bool is_subscription_enabled(uint32_t id) const;
  size_t get_subscription_count() const;
  std::vector<uint32_t> get_active_subscriptions() const;  // every id, enabled or not

  // Waits for the operations under way, then destroys every subscription; later operations are
  // refused. True when the hub was shut down already.
  bool shutdown();

  // The guard of every operation that changes the hub: false once shut down.
  bool begin_op();
  void end_op();

  // Rate arithmetic and conversions for consumers. A rate of 0 or less gives 0 frames or writes nothing;
  // so does a frame count that size_t cannot hold, and a null buffer.
  static size_t calculate_out_frames_needed(size_t in_frames, int in_rate, int out_rate);
  static size_t calculate_in_frames_needed(size_t out_frames, int in_rate, int out_rate);
  static void resample(const float* in, float* out, int channels, int in_frames, int out_frames,
                       int in_rate, int out_rate);
  // Mono goes to both outputs; from more channels the first two are kept.
  static void convert_multichannels_to_2(const float* in, float* out, int in_channels, int ignored,
                                         int frames);

 private:
  AudioSubscription* find_locked(uint32_t id) const;  // with `mutex_` held

  mutable std::mutex mutex_;  // guards `subscriptions_`
  std::vector<std::unique_ptr<AudioSubscription>> subscriptions_;  // in order of subscription

  std::atomic<int32_t> next_id_{1};
  std::atomic<bool> shut_down_{false};
  std::atomic<int32_t> ops_in_flight_{0};
};

}  // namespace kd
