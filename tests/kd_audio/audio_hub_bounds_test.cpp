// Each subscription's queue is bounded and drops its oldest blocks, so a producer never waits for a
// consumer; a disabled subscription is skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "KavoDisplayCommon/audio/audio_manager.h"
#include "tests/kd_audio/audio_hub_test_blocks.h"
#include "tests/support/log_capture.h"

namespace audio_hub_bounds_cases {

using kavo::test::marked_float_block;

// Blocks whose samples all carry one number are pushed into the hub, and popping them shows which
// blocks a queue kept. The tests cover a full queue, a consumer that never pops beside one that
// drains on another thread, a subscription switched off and on, and a limit of zero. In the
// threaded test the callback only sets a flag and wakes the consumer, which does its popping
// outside the callback. The sample buffer it fills is read by the test only after both threads are
// joined.
constexpr uint64_t frames = 480;
constexpr int32_t channels = 2;
// Hub counts are in samples over all channels, not frames: 480 x 2 = 960 per block.
constexpr size_t block_samples = frames * channels;

void push_marked(kd::AudioManager& hub, float value, uint64_t block_frames = frames) {
  const auto block = marked_float_block(block_frames, channels, value);
  hub.push_audio_frame(block.header, block.bytes.data(), 0, 0);
}

// The value of every sample of the next block, or -1 when nothing is queued.
float next_block_mark(kd::AudioManager& hub, uint32_t id, size_t samples_per_block) {
  // Marks start at 0, so -1 cannot be confused with a queued block. Reading one sample is enough
  // because a block holds the same value throughout, provided the pop does not span two blocks.
  std::vector<float> out;
  kavo::network::audio_header header;
  if (!hub.pop_samples_float(id, samples_per_block, out, header, nullptr)) return -1.0f;
  return out.front();
}

TEST(audio_hub_bounds, a_full_queue_drops_its_oldest_block) {
  kd::AudioManager hub;
  int calls = 0;
  const uint32_t id = hub.subscribe([&calls] { ++calls; }, 512);
  // Blocks 0 to 512 go into a queue of 512, so exactly one has to leave. The plain counter can be
  // read right after the loop only because each callback has run by the time its push returns.
  for (int b = 0; b < 513; ++b) push_marked(hub, static_cast<float>(b));
  EXPECT_EQ(hub.get_available_samples(id), 512 * block_samples);
  EXPECT_EQ(calls, 513) << "every block added is announced, also one that pushed another out";
  EXPECT_EQ(next_block_mark(hub, id, block_samples), 1.0f) << "block 0 is gone";
}

TEST(audio_hub_bounds, a_parked_consumer_never_holds_up_the_producer) {
  constexpr int blocks = 2000;
  constexpr uint64_t small_frames = 2;
  constexpr size_t small_samples = small_frames * channels;
  kd::AudioManager hub;

  std::atomic<int> parked_calls{0};
  const uint32_t parked = hub.subscribe([&parked_calls] { parked_calls.fetch_add(1); }, 512);

  // The active consumer's queue holds every block, so what it receives depends on nothing but the hub
  // handing each block over whole and in order.
  std::mutex wake_lock;
  std::condition_variable wake;
  bool pending = false;
  // The limit equals the number of blocks pushed, so even a consumer that is never scheduled until
  // the end loses nothing.
  const uint32_t active = hub.subscribe(
      [&] {
        {
          std::lock_guard lock(wake_lock);
          pending = true;
        }
        wake.notify_one();
      },
      blocks);

  std::vector<float> received;
  std::thread consumer([&] {
    // The deadline ends the loop if blocks go missing, so the size check below fails instead of
    // the test hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (received.size() < blocks * small_samples && std::chrono::steady_clock::now() < deadline) {
      {
        std::unique_lock lock(wake_lock);
        // The flag keeps a wake-up that came before the wait began, and the 20 ms limit lets the
        // loop look at its deadline even if no wake-up comes.
        wake.wait_for(lock, std::chrono::milliseconds(20), [&] { return pending; });
        // Cleared before draining: a block pushed during the drain sets it again, so the next wait
        // returns at once.
        pending = false;
      }
      // One wake-up may stand for several blocks, so the inner loop pops until nothing is left. A
      // pop of 64 samples can span 16 blocks of 4, and a shorter result is accepted too.
      std::vector<float> out;
      kavo::network::audio_header header;
      while (hub.pop_samples_float(active, 64, out, header, nullptr)) received.insert(received.end(), out.begin(), out.end());
    }
  });

  std::promise<void> pushed_all;
  std::thread producer([&] {
    for (int b = 0; b < blocks; ++b) push_marked(hub, static_cast<float>(b), small_frames);
    pushed_all.set_value();
  });

  // The parked consumer is this thread, waiting here outside any hub call.
  const bool producer_finished =
      pushed_all.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(producer_finished) << "a push waited for the parked consumer";
  producer.join();
  consumer.join();

  EXPECT_EQ(parked_calls.load(), blocks);
  EXPECT_EQ(hub.get_available_samples(parked), 512 * small_samples);
  // Of blocks 0 to 1999 the newest 512 remain, so the marks run from 1488 to 1999 in order.
  for (int b = blocks - 512; b < blocks; ++b) {
    ASSERT_EQ(next_block_mark(hub, parked, small_samples), static_cast<float>(b));
  }
  EXPECT_EQ(next_block_mark(hub, parked, small_samples), -1.0f) << "nothing but the newest 512";

  ASSERT_EQ(received.size(), blocks * small_samples);
  for (size_t i = 0; i < received.size(); ++i) {
    // Integer division turns a sample's place into its block: samples 4 to 7 belong to block 1. A
    // lost, repeated or torn block shifts every later value.
    ASSERT_EQ(received[i], static_cast<float>(i / small_samples)) << "sample " << i;
  }
}

TEST(audio_hub_bounds, a_disabled_subscription_receives_nothing_until_enabled_again) {
  kd::AudioManager hub;
  const uint32_t quiet = hub.subscribe({}, 8);
  const uint32_t other = hub.subscribe({}, 8);
  hub.set_subscription_enabled(quiet, false);
  EXPECT_FALSE(hub.is_subscription_enabled(quiet));
  EXPECT_TRUE(hub.is_subscription_enabled(other));
  push_marked(hub, 1.0f);
  EXPECT_EQ(hub.get_available_samples(quiet), 0u);
  EXPECT_EQ(hub.get_available_samples(other), block_samples);
  EXPECT_EQ(hub.get_active_subscriptions(), (std::vector<uint32_t>{quiet, other})) << "disabled ones too";

  hub.set_subscription_enabled(quiet, true);
  push_marked(hub, 2.0f);
  EXPECT_EQ(hub.get_available_samples(quiet), block_samples);
  // Block 1 was skipped, not held back: the first block out after enabling is number 2.
  EXPECT_EQ(next_block_mark(hub, quiet, block_samples), 2.0f);
}

TEST(audio_hub_bounds, a_queue_limit_of_zero_is_refused) {
  kd::AudioManager hub;
  kavo::test::log_capture log;
  // Id 0 stands for a refusal, and no subscription is left behind. The log capture has to exist
  // before this call to see its message.
  EXPECT_EQ(hub.subscribe({}, 0), 0u);
  EXPECT_EQ(hub.get_subscription_count(), 0u);
  EXPECT_TRUE(log.contains("AudioManager::subscribe refused")) << log.text();
}

}  // namespace audio_hub_bounds_cases
