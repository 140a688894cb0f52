/*
 * Checks the clock's readings, scope timers, rate limit and sleeps against real time. The lower
 * bounds are strict because a sleep must not end early.
 */
#include "system/clock/clock.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "system/clock/perf_timer.h"

namespace {
using kavo::system::clock;
using kavo::system::perf_timer_mcs;
using kavo::system::perf_timer_ms;

TEST(clock, readings_never_decrease_and_agree_across_units) {
  clock::setup();
  uint64_t last_us = clock::now_us();
  for (int i = 0; i < 10'000; ++i) {
    const uint64_t ms = clock::now_ms();
    const uint64_t us = clock::now_us();
    ASSERT_GE(us, last_us);
    // The milliseconds are read first, so a boundary crossed between the two readings can only
    // make the microseconds larger.
    ASSERT_LE(ms, us / 1000);
    last_us = us;
  }
}

TEST(clock, scope_timers_write_the_whole_units_that_passed) {
  clock::setup();
  unsigned us = 0;
  unsigned ms = 0;
  {
    perf_timer_mcs timer_us(us);
    perf_timer_ms timer_ms(ms);
    clock::sleep_us(1500);
  }
  EXPECT_GE(us, 1500u);
  EXPECT_LT(us, 5'000'000u);
  EXPECT_GE(ms, 1u);
  // The millisecond timer is built last and destroyed first, so its span lies inside the other's;
  // the 1 allows for units cut at different points.
  EXPECT_LE(ms, us / 1000 + 1);
}

TEST(clock, elapsed_limits_a_rate_and_moves_last_only_when_true) {
  clock::setup();
  clock::sleep_ms(300);  // so that a reading 200 ms back is not before the clock's start
  // 200 ms back is beyond the limit of 100, so the first call is true; the second follows at once
  // and is refused.
  unsigned long long last = perf_timer_ms::now() - 200;
  EXPECT_TRUE(perf_timer_ms::elapsed(last, 100));
  const unsigned long long moved = last;
  EXPECT_GE(moved, perf_timer_ms::now() - 50);
  EXPECT_FALSE(perf_timer_ms::elapsed(last, 100));
  EXPECT_EQ(last, moved);
}

extern "C" void ignore_signal(int) {}

// A signal that lands in the middle of a sleep must not cut it short.
TEST(clock, sleep_goes_on_after_a_signal) {
  clock::setup();
  struct sigaction action {};
  action.sa_handler = ignore_signal;  // no SA_RESTART: nanosleep returns EINTR
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  std::atomic<uint64_t> slept_us{0};
  std::thread sleeper([&] {
    const uint64_t start = clock::now_us();
    clock::sleep_ms(300);
    slept_us = clock::now_us() - start;
  });
  // Gives the sleeper time to be inside its 300 ms sleep when the signal comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pthread_kill(sleeper.native_handle(), SIGUSR1);
  sleeper.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_GE(slept_us.load(), 300'000u);
}

}  // namespace
