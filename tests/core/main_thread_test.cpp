/*
 * Checks that work given to the main thread runs immediately when the caller is already on it, and
 * otherwise waits in a queue until the main thread drains it. The worker is joined before the
 * drain, so the counts are exact. A second test compares the thread name the system reports with
 * the one the program keeps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/threads/main_thread.h"
#include "core/threads/thread_name.h"

namespace {
using namespace kavo::core::utils;
using namespace std::chrono_literals;

TEST(main_thread, runs_at_once_on_the_main_thread_and_later_in_order_from_others) {
  ASSERT_TRUE(is_main_thread());
  bool ran = false;
  run_in_main_thread([&] { ran = true; });
  EXPECT_TRUE(ran);
  run_in_main_thread({});  // an empty callable does nothing

  std::vector<int> order;
  std::atomic<bool> queued{false};
  std::atomic<int> wakeups{0};
  set_main_thread_wakeup([&] { wakeups.fetch_add(1); });
  std::thread worker([&] {
    EXPECT_FALSE(is_main_thread());
    run_in_main_thread([&] { order.push_back(1); });
    run_in_main_thread([] { throw std::runtime_error("a failing job"); });
    run_in_main_thread([&] { order.push_back(2); });
    queued = true;
  });
  worker.join();
  EXPECT_TRUE(order.empty()) << "nothing runs on the queuing thread";
  EXPECT_TRUE(wait_for_main_thread_work(1s));
  // The count includes the job that threw, so 3 jobs are taken although just two of them write to
  // the list.
  EXPECT_EQ(drain_main_thread_queue(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2})) << "a throwing job does not stop the others";
  EXPECT_EQ(wakeups.load(), 3);
  set_main_thread_wakeup({});
  EXPECT_FALSE(wait_for_main_thread_work(10ms));
}

TEST(thread_name, long_names_are_cut_for_the_system_and_kept_whole) {
  std::thread t([] {
    EXPECT_EQ(set_thread_name("kavo::system::texture_uploader"), 0);
    // The system name holds 15 bytes and a terminator, so the cut falls after the "t" of
    // "texture_uploader".
    char os_name[32] = {};
    pthread_getname_np(pthread_self(), os_name, sizeof(os_name));
    EXPECT_STREQ(os_name, "kavo::system::t");
    EXPECT_EQ(current_thread_name(), "kavo::system::texture_uploader");
    // Cutting at 15 bytes would keep half of "ą", so the whole character goes and 14 bytes remain.
    EXPECT_EQ(set_thread_name("aaaaaaaaaaaaaaąb"), 0);  // byte 15 starts a two-byte character
    pthread_getname_np(pthread_self(), os_name, sizeof(os_name));
    EXPECT_STREQ(os_name, "aaaaaaaaaaaaaa");
  });
  t.join();
}
}  // namespace
