#include "KavoDisplayCommon/audio/audio_subscription.h"

#include <algorithm>
#include <cstring>

namespace kd {
namespace {

constexpr size_t popped_pcm16_bytes = 2;

}  // namespace

AudioSubscription::AudioSubscription(uint32_t id, std::function<void()> callback, size_t max_frames)
    : id_(id), callback_(std::move(callback)), max_frames_(max_frames) {}

AudioSubscription::~AudioSubscription() {
  std::lock_guard lock(mutex_);
  clear_locked();
  callback_ = nullptr;
}

void AudioSubscription::push_frame(const AudioFrame& frame) {
  std::lock_guard lock(mutex_);
  // The emptiness test keeps a limit of 0 from popping an empty deque; such a queue holds the newest.
  while (!queue_.empty() && queue_.size() >= max_frames_) queue_.pop_front();
  queue_.push_back(frame);
  notify_callback();
}

// Takes no lock: `callback_` changes only in the destructor, and push_frame calls this with `mutex_`
// already held.
void AudioSubscription::notify_callback() {
  if (callback_) callback_();
}

bool AudioSubscription::pop_samples_float(size_t count, std::vector<float>& out,
                                          kavo::network::audio_header& header, int64_t* time_stamp) {
  std::lock_guard lock(mutex_);
  out.clear();
  if (count == 0) return false;
  while (count > 0) {
    const size_t left = current_.samples.size() - cursor_;
    const size_t take = std::min(count, left);
    out.insert(out.end(), current_.samples.begin() + static_cast<ptrdiff_t>(cursor_),
               current_.samples.begin() + static_cast<ptrdiff_t>(cursor_ + take));
    cursor_ += take;
    count -= take;
    if (cursor_ == current_.samples.size()) {
      // Its header stays: it describes what this pop returned.
      current_.samples.clear();
      cursor_ = 0;
    }
    if (count == 0 || queue_.empty()) break;
    current_ = std::move(queue_.front());
    queue_.pop_front();
    cursor_ = 0;
  }
  if (out.empty()) return false;

  header = current_.header;
  // The hub queues only blocks of one channel or more; a frame pushed here directly may have none.
  header.frames = current_.header.channels > 0 ? out.size() / static_cast<size_t>(current_.header.channels) : 0;
  header.size = out.size() * sizeof(float);
  header.bits_per_sample = 32;
  if (time_stamp != nullptr) *time_stamp = current_.time_stamp;
  return true;
}

bool AudioSubscription::pop_samples(size_t count, std::vector<uint8_t>& out,
                                    kavo::network::audio_header& header) {
  std::vector<float> floats;
  out.clear();
  if (!pop_samples_float(count, floats, header, nullptr)) return false;
  out.resize(floats.size() * popped_pcm16_bytes);
  for (size_t i = 0; i < floats.size(); ++i) {
    const int16_t sample = float_to_pcm16(floats[i]);
    std::memcpy(out.data() + i * popped_pcm16_bytes, &sample, sizeof(sample));  // little-endian host
  }
  header.bits_per_sample = 16;
  header.size = out.size();
  return true;
}

size_t AudioSubscription::get_available_samples() const {
  std::lock_guard lock(mutex_);
  size_t total = current_.samples.size() - cursor_;
  for (const AudioFrame& frame : queue_) total += frame.samples.size();
  return total;
}

void AudioSubscription::clear_queue() {
  std::lock_guard lock(mutex_);
  clear_locked();
}

void AudioSubscription::clear_locked() {
  queue_.clear();
  current_.samples.clear();
  cursor_ = 0;
}

void AudioSubscription::set_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
}

bool AudioSubscription::is_enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

}  // namespace kd
