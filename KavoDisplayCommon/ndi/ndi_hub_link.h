#pragma once
// The NDI output's attachment to the audio hub: which hub (not owned) and which subscription in it.
// The link's mutex is held across every call into the hub (subscribe, unsubscribe, pop), so the main
// thread cannot detach the hub in the middle of the audio thread's pop.
//
// Lock order: the link's mutex, then the hub's, then a subscription's. The subscription's callback runs
// under the last two and must only wake the consumer (an atomic and a notify), never call back here.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "network/wire/audio_header.h"

namespace kd {

class AudioManager;

class ndi_hub_link {
 public:
  // The queue limit of the output's subscription, in hub blocks: a stalled audio thread loses the
  // oldest blocks rather than the hub growing without end.
  static constexpr size_t subscription_blocks = 512;

  ndi_hub_link() = default;
  ~ndi_hub_link() { set_hub(nullptr); }
  ndi_hub_link(const ndi_hub_link&) = delete;
  ndi_hub_link& operator=(const ndi_hub_link&) = delete;

  // Ends any subscription in the previous hub and remembers `hub` (null: none) without subscribing.
  void set_hub(AudioManager* hub);
  // Subscribes to the remembered hub when there is one and no subscription yet; true when subscribed
  // afterwards. False too when the hub has shut down.
  bool subscribe(std::function<void()> wake);
  // The subscription's id, 0 when there is none.
  uint32_t subscription() const;
  // Pops from the hub while `id` is still the subscription; false when it is not, or nothing came.
  bool pop(uint32_t id, size_t count, std::vector<float>& out, kavo::network::audio_header& header);

 private:
  void unsubscribe_locked();

  mutable std::mutex mutex_;  // guards both below, held across calls into the hub
  AudioManager* hub_ = nullptr;
  uint32_t subscription_ = 0;
};

}  // namespace kd
