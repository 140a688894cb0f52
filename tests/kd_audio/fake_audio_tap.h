#pragma once
// A tap that delivers what the test hands it: the capture's control and processing logic without a
// sound server.
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "KavoDisplayCommon/audio/audio_tap.h"

namespace kavo::test {

struct fake_tap_state {
  std::mutex mutex;
  std::vector<kd::AudioTapRequest> opened;  // every open, in order
  int closes = 0;
  kd::AudioTapResult next_result;           // what the next open returns (started by default)
  size_t streams = 1;
  kd::AudioTapListener* listener = nullptr;  // while open
  std::function<void()> during_open;         // run at the start of each open, outside the mutex
};

class fake_audio_tap final : public kd::AudioTap {
 public:
  explicit fake_audio_tap(fake_tap_state& state) : state_(state) {
    state_.next_result.outcome = kd::AudioTapOutcome::started;
    state_.next_result.sample_rate = 48000;
    state_.next_result.channels = 2;
  }
  kd::AudioTapResult open(const kd::AudioTapRequest& request, kd::AudioTapListener& listener) override {
    if (state_.during_open) state_.during_open();
    std::lock_guard lock(state_.mutex);
    state_.opened.push_back(request);
    const kd::AudioTapResult result = state_.next_result;
    if (result.outcome == kd::AudioTapOutcome::started) {
      listener.tap_prepare(state_.streams, result.sample_rate, result.channels);
      state_.listener = &listener;
    }
    return result;
  }
  void close() override {
    std::lock_guard lock(state_.mutex);
    if (state_.listener != nullptr) ++state_.closes;
    state_.listener = nullptr;
  }

 private:
  fake_tap_state& state_;
};

}  // namespace kavo::test
