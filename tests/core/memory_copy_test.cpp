/*
 * Runs the copy routines over buffers with a known pattern and guard bytes, then checks the
 * content and both guards. The planning helpers are tested apart from any copying: how many
 * workers a size deserves, and where each part starts and ends. One test makes a worker start fail
 * halfway through a copy, and a death test covers the alignment the streaming routines demand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "core/memory/parallel_copy.h"
#include "core/memory/parallel_copy_plan.h"
#include "core/memory/streaming_copy.h"
#include "core/tasks/async_pool.h"

namespace {
using namespace kavo::core;
using namespace kavo::core::utils;
using namespace std::chrono_literals;

// Source and destination with a guard zone on both sides, so a copy that runs long or short shows.
struct copy_fixture {
  // Has to exceed the 15 bytes that aligning may use up plus the largest offset in the tables, or
  // the far end of the copy would leave the store.
  static constexpr size_t guard = 256;
  copy_fixture(size_t n, size_t src_offset, size_t dst_offset)
      : size(n), src_store(n + 2 * guard), dst_store(n + 2 * guard, 0xEE) {
    // 16-byte aligned bases, so offsets 0 give aligned pointers.
    src = align(src_store.data() + guard) + src_offset;
    // The alignment shift widens the front guard and narrows the back one, so the guard check
    // works from dst and size instead of assuming 256 bytes on each side.
    dst = align(dst_store.data() + guard) + dst_offset;
    // The i / 251 term breaks the 256-byte period of i * 131: byte 0 is 0 but byte 256 is 1. A
    // part copied from a wrong multiple of 256 therefore shows up as a difference.
    for (size_t i = 0; i < n; ++i) src[i] = static_cast<uint8_t>((i * 131 + i / 251) & 0xFF);
  }
  // Rounds up to a multiple of 16 by adding 15 and clearing the low four bits: 0x1001 becomes
  // 0x1010, and 0x1010 stays.
  static uint8_t* align(uint8_t* p) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t{15});
  }
  bool exact() const { return std::memcmp(dst, src, size) == 0; }
  bool guards_untouched() const {
    for (const uint8_t* p = dst_store.data(); p < dst; ++p)
      if (*p != 0xEE) return false;
    for (const uint8_t* p = dst + size; p < dst_store.data() + dst_store.size(); ++p)
      if (*p != 0xEE) return false;
    return true;
  }
  size_t size;
  // The pointers below lead into these vectors, so a copied fixture would still point at the
  // storage of the one it was copied from.
  std::vector<uint8_t> src_store, dst_store;
  uint8_t* src = nullptr;
  uint8_t* dst = nullptr;
};

TEST(memory_copy, every_routine_copies_all_bytes_and_no_more) {
  const struct {
    const char* name;
    size_t n;
    size_t src_offset, dst_offset;  // non-zero only where the routine takes any alignment
    std::function<void(void*, const void*, uint64_t)> copy;
  } cases[] = {
      {"memcpy_mt odd offset", 10'000'001, 1, 3, [](void* d, const void* s, uint64_t n) { memcpy_mt(d, s, n, 4); }},
      {"memcpy_mt below threshold", 3'145'727, 1, 0, [](void* d, const void* s, uint64_t n) { memcpy_mt(d, s, n, 8); }},
      {"memcpy_mt one thread", 4'000'003, 5, 1, [](void* d, const void* s, uint64_t n) { memcpy_mt(d, s, n, 1); }},
      {"memcpy_sse2 300", 300, 0, 0, memcpy_sse2},
      {"memcpy_sse2 100", 100, 0, 0, memcpy_sse2},
      {"memcpy_sse2 0", 0, 0, 0, memcpy_sse2},
      {"memcpy_mt_sse2 1 thread", 1'000'037, 0, 0, [](void* d, const void* s, uint64_t n) { memcpy_mt_sse2(d, s, n, 1); }},
      {"memcpy_mt_sse2 16 threads", 10'000'001, 0, 0,
       [](void* d, const void* s, uint64_t n) { memcpy_mt_sse2(d, s, n, 16); }},
      {"memcpy_mt_sse2 tiny", 77, 0, 0, [](void* d, const void* s, uint64_t n) { memcpy_mt_sse2(d, s, n, 4); }},
      {"memcpy_movsd 1001", 1001, 1, 2, memcpy_movsd},
      {"memcpy_movsd 3", 3, 0, 0, memcpy_movsd},
  };
  for (const auto& c : cases) {
    copy_fixture f(c.n, c.src_offset, c.dst_offset);
    c.copy(f.dst, f.src, c.n);
    EXPECT_TRUE(f.exact()) << c.name;
    EXPECT_TRUE(f.guards_untouched()) << c.name;
  }
}

TEST(memory_copy, worker_counts_and_parts) {
  const struct {
    uint64_t n;
    uint32_t threads, hardware;
    uint32_t expected;
  } counts[] = {
      {3'145'727, 8, 8, 1}, {3'145'728, 8, 8, 4}, {3'145'728, 1, 8, 1},
      {3'145'728, 8, 1, 1}, {3'145'728, 3, 8, 3}, {3'145'728, 8, 2, 2},
  };
  // The size threshold is 3 MiB: one byte less gives a single worker whatever is allowed. At the
  // threshold the result is 4 with 8 allowed and 8 present, and a lower allowance or hardware
  // count wins over that.
  for (const auto& c : counts) {
    EXPECT_EQ(detail::memcpy_mt_worker_count(c.n, c.threads, c.hardware), c.expected)
        << c.n << " bytes, " << c.threads << " allowed, " << c.hardware << " present";
  }

  const auto parts = detail::split_copy_parts(10'000'001, 4, 1);
  ASSERT_EQ(parts.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(parts[i].offset, i * 2'500'000);
    EXPECT_EQ(parts[i].size, 2'500'000u);
  }
  // 10,000,001 divided by 4 leaves one byte over, and the last part takes it.
  EXPECT_EQ(parts[3].offset, 7'500'000u);
  EXPECT_EQ(parts[3].size, 2'500'001u);

  // Streaming parts start on block boundaries, so each worker keeps the alignment.
  const auto blocks = detail::split_copy_parts(10'000'001, 4, 128);
  // Running end of the parts seen so far. Each offset must equal it, which rules out gaps and
  // overlaps, and the final sum shows that the odd last byte past 78,125 blocks is included.
  uint64_t next = 0;
  for (const auto& p : blocks) {
    EXPECT_EQ(p.offset % 128, 0u);
    EXPECT_EQ(p.offset, next);
    next += p.size;
  }
  EXPECT_EQ(next, 10'000'001u);
}

TEST(memory_copy, a_failed_worker_start_joins_the_running_ones_and_still_copies_everything) {
  AsyncPool pool("test copies");
  copy_fixture f(4'000'000, 1, 0);
  std::atomic<int> finished_workers{0};
  int launches = 0;
  const auto failing_third = [&](AsyncPool& p, std::function<void()> work) {
    // Throws before anything is handed to the pool, so exactly two workers are running at that
    // moment.
    if (++launches == 3) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    // The work is captured by value because the launcher's parameter is gone once it returns,
    // while the worker is still sleeping.
    p.run_async([work, &finished_workers] {
      std::this_thread::sleep_for(20ms);  // still running when the start fails
      work();
      ++finished_workers;
    });
  };
  uint8_t* dst = f.dst;
  const uint8_t* src = f.src;
  detail::copy_parts(
      detail::split_copy_parts(f.size, 4, 1),
      [dst, src](const detail::copy_part& part) { std::memcpy(dst + part.offset, src + part.offset, part.size); },
      "memcpy_mt::worker", pool, failing_third);
  EXPECT_EQ(finished_workers.load(), 2);  // joined before the call returned
  EXPECT_TRUE(f.exact());
  EXPECT_TRUE(f.guards_untouched());
}

TEST(memory_copy_death, misaligned_streaming_copies_are_asserted) {
  // The threadsafe style runs the test program anew for the child instead of continuing from a
  // plain fork, which matters once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  alignas(16) static uint8_t src[512];
  alignas(16) static uint8_t dst[512];
  // The first call misaligns the destination and the second the source. Both stay inside the
  // 512-byte arrays, and the empty pattern accepts whatever message is printed.
  EXPECT_DEATH(memcpy_sse2(dst + 1, src, 256), "");
  EXPECT_DEATH(memcpy_mt_sse2(dst, src + 8, 256, 2), "");
}

}  // namespace
