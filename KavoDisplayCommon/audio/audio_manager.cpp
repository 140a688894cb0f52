/*
 * Passes audio blocks from producers to the queues of the subscriptions and lets consumers pop
 * from them by id. Operations that change the hub first take a place in an in-flight count, then
 * the mutex, then find their subscription. Shutdown closes the entrance, waits for that count to
 * reach zero and only then destroys the subscriptions. An unknown id is not an error: pops return
 * false and changes do nothing.
 */
#include "KavoDisplayCommon/audio/audio_manager.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/log/logger.h"

namespace kd {
namespace {

// Holds one place in `ops_in_flight_` for the length of an operation, so shutdown's wait is released on
// every return path.
class hub_operation {
 public:
  explicit hub_operation(AudioManager& hub) : hub_(hub), entered_(hub.begin_op()) {}
  ~hub_operation() {
    // A refused begin_op has already taken its own count back, so only an entered operation may
    // give one up.
    if (entered_) hub_.end_op();
  }
  hub_operation(const hub_operation&) = delete;
  hub_operation& operator=(const hub_operation&) = delete;

  bool entered() const { return entered_; }

 private:
  AudioManager& hub_;
  const bool entered_;
};

}  // namespace

AudioManager::~AudioManager() { shutdown(); }

// The operation raises the count and then reads the flag again, while shutdown sets the flag and
// then reads the count. With the atomics' default sequentially consistent order at least one side
// sees the other, so no operation slips past the wait. A weaker memory order would break this.
bool AudioManager::begin_op() {
  if (shut_down_.load()) return false;
  ops_in_flight_.fetch_add(1);
  // Shutdown may have set the flag between the test and the increment, and then seen no operation.
  if (shut_down_.load()) {
    ops_in_flight_.fetch_sub(1);
    return false;
  }
  return true;
}

void AudioManager::end_op() { ops_in_flight_.fetch_sub(1); }

// Calling this from a subscription's callback would never return: the push that runs the callback
// holds a place in the count that the wait needs to see released.
bool AudioManager::shutdown() {
  bool expected = false;
  // Exactly one caller wins the exchange and tears the hub down; a later one returns true at once,
  // without waiting for the first to finish.
  if (!shut_down_.compare_exchange_strong(expected, true)) return true;
  while (ops_in_flight_.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The wait does not cover the read-only queries, which hold only the mutex, so the list is
  // emptied under it.
  std::lock_guard lock(mutex_);
  while (!subscriptions_.empty()) subscriptions_.pop_back();  // the newest first
  return false;
}

// The pointer is good only while the caller keeps holding the mutex, since unsubscribe destroys
// the object under the same lock.
AudioSubscription* AudioManager::find_locked(uint32_t id) const {
  const auto found = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                                  [id](const auto& subscription) { return subscription->id() == id; });
  return found == subscriptions_.end() ? nullptr : found->get();
}

uint32_t AudioManager::subscribe(std::function<void()> callback, size_t max_frames) {
  const hub_operation operation(*this);
  if (!operation.entered()) return 0;
  if (max_frames == 0) {
    kavo::core::log()->warn("AudioManager::subscribe refused a queue limit of 0 frames");
    return 0;
  }
  std::lock_guard lock(mutex_);
  // fetch_add returns the value before the increment, so the first id is 1 and the next 2. An id
  // is not handed out again after unsubscribe, so a stale id does not reach a newer subscription.
  const auto id = static_cast<uint32_t>(next_id_.fetch_add(1));
  subscriptions_.push_back(std::make_unique<AudioSubscription>(id, std::move(callback), max_frames));
  return id;
}

void AudioManager::unsubscribe(uint32_t id) {
  const hub_operation operation(*this);
  if (!operation.entered()) return;
  std::lock_guard lock(mutex_);
  // The subscription, with its queue and callback, is destroyed here under the lock, so no push
  // can be inside it.
  std::erase_if(subscriptions_, [id](const auto& subscription) { return subscription->id() == id; });
}

void AudioManager::push_audio_frame(const kavo::network::audio_header& header, const uint8_t* data,
                                    uint64_t receive_time, int64_t time_stamp) {
  const hub_operation operation(*this);
  if (!operation.entered()) return;
  if (!is_acceptable_audio_block(header)) {
    kavo::core::log()->warn("AudioManager::push_audio_frame dropped a block of {} frames x {} channels",
                            header.frames, header.channels);
    return;
  }
  // Converted once, outside the lock, and copied into each queue.
  const AudioFrame frame(header, data, receive_time, time_stamp);
  std::lock_guard lock(mutex_);
  for (const auto& subscription : subscriptions_) {
    // A disabled subscription misses the block for good; enabling it later does not bring the
    // block back.
    if (subscription->is_enabled()) subscription->push_frame(frame);
  }
}

bool AudioManager::pop_samples_float(uint32_t id, size_t count, std::vector<float>& out,
                                     kavo::network::audio_header& header, int64_t* time_stamp) {
  // Cleared before any refusal, so a call on a closed hub or an unknown id leaves no old samples
  // behind.
  out.clear();
  const hub_operation operation(*this);
  if (!operation.entered()) return false;
  std::lock_guard lock(mutex_);
  AudioSubscription* subscription = find_locked(id);
  return subscription != nullptr && subscription->pop_samples_float(count, out, header, time_stamp);
}

bool AudioManager::pop_samples(uint32_t id, size_t count, std::vector<uint8_t>& out,
                               kavo::network::audio_header& header) {
  out.clear();
  const hub_operation operation(*this);
  if (!operation.entered()) return false;
  std::lock_guard lock(mutex_);
  AudioSubscription* subscription = find_locked(id);
  return subscription != nullptr && subscription->pop_samples(count, out, header);
}

void AudioManager::clear_queue(uint32_t id) {
  const hub_operation operation(*this);
  if (!operation.entered()) return;
  std::lock_guard lock(mutex_);
  if (AudioSubscription* subscription = find_locked(id)) subscription->clear_queue();
}

void AudioManager::set_subscription_enabled(uint32_t id, bool enabled) {
  const hub_operation operation(*this);
  if (!operation.entered()) return;
  std::lock_guard lock(mutex_);
  if (AudioSubscription* subscription = find_locked(id)) subscription->set_enabled(enabled);
}

// The read-only queries below take no place in `ops_in_flight_`: they hold `mutex_` throughout, and
// shutdown empties the list under it, so they see either a live subscription or none.
size_t AudioManager::get_available_samples(uint32_t id) const {
  // Spares the lock once the hub is closed; a shutdown just after this test is still handled,
  // because the search then finds an empty list.
  if (shut_down_.load()) return 0;
  std::lock_guard lock(mutex_);
  const AudioSubscription* subscription = find_locked(id);
  return subscription == nullptr ? 0 : subscription->get_available_samples();
}

bool AudioManager::is_subscription_enabled(uint32_t id) const {
  if (shut_down_.load()) return false;
  std::lock_guard lock(mutex_);
  const AudioSubscription* subscription = find_locked(id);
  return subscription != nullptr && subscription->is_enabled();
}

size_t AudioManager::get_subscription_count() const {
  if (shut_down_.load()) return 0;
  std::lock_guard lock(mutex_);
  return subscriptions_.size();
}

// The ids are a snapshot in order of subscription; one may be gone by the time the caller uses it,
// which the other methods tolerate.
std::vector<uint32_t> AudioManager::get_active_subscriptions() const {
  std::vector<uint32_t> ids;
  if (shut_down_.load()) return ids;
  std::lock_guard lock(mutex_);
  ids.reserve(subscriptions_.size());
  for (const auto& subscription : subscriptions_) ids.push_back(subscription->id());
  return ids;
}

}  // namespace kd
