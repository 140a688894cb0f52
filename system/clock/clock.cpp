/*
 * Reads CLOCK_MONOTONIC and subtracts a start value that setup stores once; the coarser readings
 * divide the nanosecond one, and the sleeps do not use the start at all.
 */
#include "system/clock/clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace kavo::system {
namespace {

std::once_flag g_setup_once;
std::atomic<uint64_t> g_start_ns{0};

uint64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(now.tv_nsec);
}

void sleep_ns(uint64_t ns) {
  // nanosleep rejects a nanosecond part of a full second or more, hence the split: 2,500,000,000
  // ns become 2 s and 500,000,000 ns.
  timespec remaining{static_cast<time_t>(ns / 1'000'000'000ull), static_cast<long>(ns % 1'000'000'000ull)};
  while (nanosleep(&remaining, &remaining) != 0) {
    if (errno != EINTR) return;
  }
}

}  // namespace

void clock::setup() {
  std::call_once(g_setup_once, [] { g_start_ns.store(monotonic_ns(), std::memory_order_release); });
}

uint64_t clock::now_ns() { return monotonic_ns() - g_start_ns.load(std::memory_order_acquire); }

uint64_t clock::now_us() { return now_ns() / 1'000; }

uint64_t clock::now_ms() { return now_ns() / 1'000'000; }

void clock::sleep_ms(unsigned ms) { sleep_ns(static_cast<uint64_t>(ms) * 1'000'000ull); }

void clock::sleep_us(unsigned us) { sleep_ns(static_cast<uint64_t>(us) * 1'000ull); }

}  // namespace kavo::system
