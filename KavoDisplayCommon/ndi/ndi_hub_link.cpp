/*
 * Keeps at most one subscription in one hub, the public calls locking so that hub and id change
 * together.
 */
#include "KavoDisplayCommon/ndi/ndi_hub_link.h"

#include <utility>

#include "KavoDisplayCommon/audio/audio_manager.h"

namespace kd {

void ndi_hub_link::unsubscribe_locked() {
  if (hub_ != nullptr && subscription_ != 0) hub_->unsubscribe(subscription_);
  subscription_ = 0;
}

void ndi_hub_link::set_hub(AudioManager* hub) {
  std::lock_guard lock(mutex_);
  // Runs before hub_ changes, since the id means something only to the old hub.
  unsubscribe_locked();
  hub_ = hub;
}

bool ndi_hub_link::subscribe(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  if (hub_ == nullptr) return false;
  // A second call keeps the first wake and ignores the new one.
  if (subscription_ == 0) subscription_ = hub_->subscribe(std::move(wake), subscription_blocks);
  return subscription_ != 0;
}

uint32_t ndi_hub_link::subscription() const {
  std::lock_guard lock(mutex_);
  return hub_ != nullptr ? subscription_ : 0;
}

bool ndi_hub_link::pop(uint32_t id, size_t count, std::vector<float>& out, kavo::network::audio_header& header) {
  std::lock_guard lock(mutex_);
  // Id 0 would otherwise match the unsubscribed state.
  if (hub_ == nullptr || id == 0 || subscription_ != id) return false;
  return hub_->pop_samples_float(id, count, out, header, nullptr);
}

}  // namespace kd
