// Shutdown waits for the operations under way and then refuses every later one, whatever other threads
// are doing with the hub meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "KavoDisplayCommon/audio/audio_manager.h"
#include "tests/kd_audio/audio_hub_test_blocks.h"
#include "tests/support/wait_until.h"

namespace audio_hub_shutdown_cases {

// Subscriptions are created, removed and used around a shutdown, first on one thread and then with
// a producer, two consumers and a thread that keeps subscribing and unsubscribing. Shutdown
// returns false the first time and true once the hub is already down, and later calls get a
// neutral answer such as id 0, false or an empty list. In the threaded test the workers stop only
// after shutdown has returned, so their calls meet the hub before, during and after it.
TEST(audio_hub_shutdown, ids_are_unique_from_one_and_unsubscribing_removes_only_that_one) {
  kd::AudioManager hub;
  const uint32_t first = hub.subscribe({}, 4);
  const uint32_t second = hub.subscribe({}, 4);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  hub.unsubscribe(first);
  hub.unsubscribe(99);
  EXPECT_EQ(hub.get_active_subscriptions(), std::vector<uint32_t>{second});
  EXPECT_EQ(hub.subscribe({}, 4), 3u) << "an id is never handed out twice";
}

TEST(audio_hub_shutdown, every_operation_is_refused_afterwards) {
  kd::AudioManager hub;
  const uint32_t id = hub.subscribe({}, 4);
  const auto block = kavo::test::marked_float_block(4, 2, 0.5f);
  // This block holds 8 samples, the count popped below, so those pops are refused because of the
  // shutdown and not for lack of data.
  hub.push_audio_frame(block.header, block.bytes.data(), 0, 0);

  EXPECT_FALSE(hub.shutdown());
  EXPECT_TRUE(hub.shutdown()) << "the second time";
  EXPECT_EQ(hub.subscribe({}, 4), 0u);
  hub.push_audio_frame(block.header, block.bytes.data(), 0, 0);
  std::vector<float> floats;
  std::vector<uint8_t> bytes;
  kavo::network::audio_header header;
  EXPECT_FALSE(hub.pop_samples_float(id, 8, floats, header, nullptr));
  EXPECT_FALSE(hub.pop_samples(id, 8, bytes, header));
  EXPECT_EQ(hub.get_available_samples(id), 0u);
  EXPECT_FALSE(hub.is_subscription_enabled(id));
  EXPECT_EQ(hub.get_subscription_count(), 0u);
  EXPECT_TRUE(hub.get_active_subscriptions().empty());
  EXPECT_FALSE(hub.begin_op());
  // These three return nothing to compare; the test shows only that they can still be called after
  // shutdown.
  hub.set_subscription_enabled(id, true);
  hub.clear_queue(id);
  hub.unsubscribe(id);
}

TEST(audio_hub_shutdown, shutdown_amid_producer_consumers_and_subscribers) {
  kd::AudioManager hub;
  std::atomic<bool> stop{false};
  std::atomic<int> pushes{0};
  std::atomic<int> callbacks{0};
  const auto count_callback = [&callbacks] { callbacks.fetch_add(1); };
  const uint32_t first = hub.subscribe(count_callback, 16);
  const uint32_t second = hub.subscribe(count_callback, 16);

  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    const auto block = kavo::test::marked_float_block(16, 2, 0.25f);
    while (!stop.load()) {
      hub.push_audio_frame(block.header, block.bytes.data(), 0, 0);
      pushes.fetch_add(1);
    }
  });
  for (const uint32_t id : {first, second}) {
    // The id is captured by value because the loop variable is gone before the thread ends, while
    // the hub and the stop flag must be shared.
    threads.emplace_back([&hub, &stop, id] {
      std::vector<float> floats;
      std::vector<uint8_t> bytes;
      kavo::network::audio_header header;
      int64_t time_stamp = 0;
      while (!stop.load()) {
        // Blocks hold 32 samples, so pops of 24 keep splitting them, and the float and PCM pops
        // take turns on the same partly read block.
        hub.pop_samples_float(id, 24, floats, header, &time_stamp);
        hub.pop_samples(id, 24, bytes, header);
        // The queue can reach 16 x 32 = 512 samples, so a consumer that falls behind also brings
        // clearing into the mix.
        if (hub.get_available_samples(id) > 200) hub.clear_queue(id);
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop.load()) {
      const uint32_t id = hub.subscribe(count_callback, 4);
      hub.set_subscription_enabled(id, false);
      hub.is_subscription_enabled(id);
      hub.set_subscription_enabled(id, true);
      hub.get_subscription_count();
      hub.get_active_subscriptions();
      hub.unsubscribe(id);
    }
  });

  // Waiting for more than 200 pushes makes sure that the producer is running when shutdown begins.
  EXPECT_TRUE(kavo::test::wait_until([&] { return pushes.load() > 200; }));
  EXPECT_FALSE(hub.shutdown());
  // Set only after shutdown, so that the threads are still calling the hub while it goes down.
  stop.store(true);
  // The threads use the hub and the counters by reference, so they must end before those go out of
  // scope.
  for (auto& thread : threads) thread.join();

  EXPECT_GT(callbacks.load(), 0);
  EXPECT_EQ(hub.subscribe(count_callback, 4), 0u);
  EXPECT_TRUE(hub.shutdown());
  EXPECT_EQ(hub.get_subscription_count(), 0u);
}

}  // namespace audio_hub_shutdown_cases
