#include "system/memory/memory_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "system/memory/range_header.h"
#include "tests/support/log_capture.h"
#include "tests/support/sanitizers.h"

namespace {
using kavo::system::memory_pool;
using kavo::system::range;
using kavo::system::range_header;

constexpr size_t frame_bytes = 8'294'400;  // 1920 x 1080 x 4
constexpr uint32_t first_presized = memory_pool::buffer_count - memory_pool::presized_count;

int32_t header_index(range r) { return range_header::index(range_header::of(r)); }
int32_t header_count(range r) { return range_header::count(range_header::of(r)).load(); }

class memory_pool_test : public ::testing::Test {
 protected:
  void SetUp() override { pool.init(); }

  uint64_t buffer_size(uint32_t index) { return pool.buffers[index].size(); }

  // Every buffer exactly once, sorted by size.
  void expect_free_list_whole_and_sorted() {
    std::lock_guard lock(pool.mutex);
    ASSERT_EQ(pool.free_list.size(), static_cast<size_t>(memory_pool::buffer_count));
    std::vector<uint32_t> indices(pool.free_list.begin(), pool.free_list.end());
    std::sort(indices.begin(), indices.end());
    for (uint32_t i = 0; i < indices.size(); ++i) ASSERT_EQ(indices[i], i);
    EXPECT_TRUE(std::is_sorted(pool.free_list.begin(), pool.free_list.end(),
                               [&](uint32_t a, uint32_t b) { return buffer_size(a) < buffer_size(b); }));
  }

  memory_pool pool;
};

// The bookkeeping of one thread. The thread sanitizer has nothing to find there, and each pool costs it
// seconds (it clears its shadow of the 166 MB of frame buffers on every free), so it skips these; the
// address sanitizer runs them.
class memory_pool_sizing : public memory_pool_test {
 protected:
  void SetUp() override {
    KAVO_SKIP_UNDER_THREAD_SANITIZER();
    memory_pool_test::SetUp();
  }
};

TEST_F(memory_pool_sizing, small_requests_take_presized_buffers_then_grow_the_largest_free_one) {
  range first = pool.alloc(100, "first");
  ASSERT_NE(first.data, nullptr);
  EXPECT_EQ(first.size, 100u);
  EXPECT_EQ(header_index(first), static_cast<int32_t>(first_presized));
  EXPECT_EQ(header_count(first), 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first.data) % 8, 0u);
  EXPECT_EQ(header_index(pool.alloc(100, nullptr)), static_cast<int32_t>(first_presized + 1));
  for (int i = 2; i < memory_pool::presized_count; ++i) pool.alloc(100, nullptr);
  EXPECT_EQ(pool.grow_count, 0u);

  range grown = pool.alloc(100, nullptr);
  EXPECT_EQ(header_index(grown), static_cast<int32_t>(first_presized - 1));
  EXPECT_EQ(buffer_size(first_presized - 1), 108u);
  EXPECT_EQ(pool.grow_count, 1u);
}

TEST_F(memory_pool_sizing, a_request_fits_or_grows_the_largest_free_buffer_to_its_need) {
  struct row {
    size_t request;
    uint64_t grows;
    uint64_t buffer_bytes;  // of the buffer handed out
  };
  const row rows[] = {
      {frame_bytes, 0, memory_pool::presized_bytes},  // a 1080p frame and its header fit exactly
      {frame_bytes + 1, 1, frame_bytes + 9},
      {frame_bytes + 8, 1, frame_bytes + 16},
      {20'000'000, 1, 20'000'008},
  };
  for (const auto& r : rows) {
    memory_pool fresh;
    fresh.init();
    const range got = fresh.alloc(r.request, "frame");
    ASSERT_NE(got.data, nullptr);
    const auto index = static_cast<uint32_t>(header_index(got));
    EXPECT_GE(index, first_presized) << r.request << " bytes went to a small buffer";
    if (r.grows > 0) {
      EXPECT_EQ(index, static_cast<uint32_t>(memory_pool::buffer_count - 1)) << r.request;
    }
    EXPECT_EQ(fresh.buffers[index].size(), r.buffer_bytes) << r.request;
    EXPECT_EQ(fresh.grow_count, r.grows) << r.request;
    std::memset(got.data, 0xAB, got.size);
  }
}

TEST_F(memory_pool_sizing, given_back_buffers_go_to_their_sorted_place) {
  range big = pool.alloc(20'000'000, "big");
  range small = pool.alloc(100, "small");
  range tiny = pool.alloc(0, "tiny");
  EXPECT_EQ(header_index(tiny), 0) << "an 8-byte buffer holds a header alone";
  pool.give_back(big);
  {
    std::lock_guard lock(pool.mutex);
    EXPECT_EQ(pool.free_list.back(), static_cast<uint32_t>(header_index(big))) << "larger than every free one";
  }
  pool.give_back(small);
  pool.give_back(tiny);
  expect_free_list_whole_and_sorted();
}

// A stream holding a few frames at a time keeps reusing the same few buffers: the presized ones it
// never needs stay untouched, so their pages are never made resident (a soak would see the process
// grow by a frame's size each time the rotation reached another one).
TEST_F(memory_pool_sizing, a_steady_stream_reuses_the_buffers_it_gave_back_last) {
  // The depth of the road's backlog goes up and down between 1 and 6 frames, as on a busy machine.
  std::deque<range> held;
  std::vector<int32_t> used;
  for (int frame = 0; frame < 600; ++frame) {
    const size_t depth = 1 + static_cast<size_t>(frame / 7) % 6;
    held.push_back(pool.alloc(frame_bytes, "frame"));
    used.push_back(header_index(held.back()));
    while (held.size() > depth) {
      pool.give_back(held.front());
      held.pop_front();
    }
  }
  for (const range& r : held) pool.give_back(r);
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  EXPECT_EQ(used.size(), 7u) << "six frames held at the deepest and the one arriving";
  EXPECT_EQ(pool.grow_count, 0u);
  expect_free_list_whole_and_sorted();
}

// A 4K stream grows buffers to its frames; once it has shrunk back to 1080p or stopped, the grown
// buffers it no longer uses go back to their first size after a while, and a buffer still held stays.
TEST_F(memory_pool_sizing, buffers_grown_for_a_large_stream_go_back_to_their_first_size_once_free_for_a_while) {
  constexpr size_t large = 3840 * 2160 * 4;
  const auto grown = [&] {
    std::lock_guard lock(pool.mutex);
    uint64_t count = 0;
    for (uint32_t i = 0; i < pool.buffers.size(); ++i)
      count += buffer_size(i) > (i >= first_presized ? memory_pool::presized_bytes : range_header::bytes) ? 1 : 0;
    return count;
  };
  std::vector<range> stream_frames;
  for (int i = 0; i < 4; ++i) stream_frames.push_back(pool.alloc(large, "4K"));
  for (int i = 0; i < 3; ++i) pool.give_back(stream_frames[static_cast<size_t>(i)]);
  const range still_held = stream_frames[3];
  const int64_t freed_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
  ASSERT_EQ(grown(), 4u);
  // The stream goes on at 1080p meanwhile: the presized buffers serve it.
  pool.give_back(pool.alloc(frame_bytes, "1080p"));
  pool.give_back_idle_memory(freed_ns + memory_pool::idle_before_shrink_ns - 200'000'000);
  EXPECT_EQ(grown(), 4u) << "not free for long enough";
  pool.give_back_idle_memory(freed_ns + memory_pool::idle_before_shrink_ns + 500'000'000);
  EXPECT_EQ(grown(), 4u) << "looked again within a second of the last look";
  pool.give_back_idle_memory(freed_ns + memory_pool::idle_before_shrink_ns + 1'500'000'000);
  EXPECT_EQ(grown(), 1u) << "the buffer still held keeps its size";
  EXPECT_EQ(pool.shrink_count.load(), 3u);
  EXPECT_EQ(header_count(still_held), 1);
  pool.give_back(still_held);
  expect_free_list_whole_and_sorted();
  // A later large stream grows buffers again, and the ranges work as before.
  const range again = pool.alloc(large, "4K again");
  ASSERT_NE(again.data, nullptr);
  std::memset(again.data, 0x11, again.size);
  EXPECT_GE(header_index(again), 0);
  EXPECT_EQ(header_count(again), 1);
  pool.give_back(again);
  expect_free_list_whole_and_sorted();
}

TEST_F(memory_pool_sizing, a_range_with_two_owners_returns_when_the_second_gives_it_back) {
  range shared = pool.alloc(frame_bytes, "shared");
  memory_pool::add_ref(shared);
  EXPECT_EQ(header_count(shared), 2);
  pool.give_back(shared);
  EXPECT_EQ(pool.free_list.size(), static_cast<size_t>(memory_pool::buffer_count - 1));
  pool.give_back(shared);
  expect_free_list_whole_and_sorted();
}

TEST_F(memory_pool_sizing, with_every_buffer_in_use_requests_come_from_the_heap_with_a_rate_limited_line) {
  kavo::test::log_capture log;
  std::vector<range> pooled;
  for (int i = 0; i < memory_pool::buffer_count; ++i) pooled.push_back(pool.alloc(16, nullptr));
  EXPECT_EQ(pool.try_alloc(16, "try").data, nullptr);

  std::vector<range> heap;
  for (int i = 0; i < 300; ++i) {
    heap.push_back(pool.alloc(64, "overflow"));
    ASSERT_NE(heap.back().data, nullptr);
    EXPECT_EQ(header_index(heap.back()), -1);
    EXPECT_EQ(header_count(heap.back()), 1);
    std::memset(heap.back().data, 0, 64);
  }
  EXPECT_EQ(pool.heap_fallback_count, 300u);
  EXPECT_EQ(log.count("memory pool exhausted, serving allocation #"), 2u);
  EXPECT_EQ(log.count("allocation #1 from heap (64 bytes, 'overflow') - possible pool range leak"), 1u);
  EXPECT_EQ(log.count("allocation #257 from heap"), 1u);

  for (const auto r : heap) pool.give_back(r);
  for (const auto r : pooled) pool.give_back(r);
  expect_free_list_whole_and_sorted();
}

TEST_F(memory_pool_sizing, sizes_beyond_the_limit_or_that_wrap_with_the_header_are_refused) {
  kavo::test::log_capture log;
  const size_t sizes[] = {SIZE_MAX, SIZE_MAX - 7, static_cast<size_t>(memory_pool::default_request_limit) + 1};
  for (const size_t size : sizes) {
    EXPECT_EQ(pool.alloc(size, "huge").data, nullptr) << size;
    EXPECT_EQ(pool.try_alloc(size, "huge").data, nullptr) << size;
    EXPECT_EQ(pool.alloc_heap_fallback(size, "huge").data, nullptr) << size;
  }
  EXPECT_EQ(pool.grow_count, 0u);
  EXPECT_EQ(pool.heap_fallback_count, 0u);
  EXPECT_EQ(log.count("refused"), 6u) << "alloc and the heap fallback log, try_alloc never does";
  expect_free_list_whole_and_sorted();
}

TEST_F(memory_pool_sizing, a_growth_the_system_cannot_serve_gives_the_null_range_and_a_critical_line) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators end the process instead of failing an allocation";
#endif
  kavo::test::log_capture log;
  pool.request_limit = 1ull << 50;
  EXPECT_EQ(pool.alloc(1ull << 49, "impossible").data, nullptr);
  EXPECT_EQ(pool.try_alloc(1ull << 49, "impossible").data, nullptr);
  EXPECT_EQ(log.count("memory pool exhausted and heap fallback failed (562949953421312 bytes, 'impossible')"), 1u);
  EXPECT_EQ(pool.grow_count, 0u);
  expect_free_list_whole_and_sorted();
  EXPECT_EQ(buffer_size(memory_pool::buffer_count - 1), memory_pool::presized_bytes);
}

// Two threads take and give back 1080p frames, each holding a few, and pass some to each other. At no
// time are more than the twenty pre-sized buffers in use, so nothing may grow.
TEST_F(memory_pool_test, two_threads_cycling_frames_leave_the_pool_whole_without_growing) {
  constexpr int rounds = 3000;
  constexpr size_t own_limit = 8;
  constexpr size_t mailbox_limit = 4;
  std::mutex mailbox_mutex;
  std::deque<range> mailbox;

  auto cycle = [&](unsigned seed) {
    std::mt19937 random(seed);
    std::vector<range> held;
    for (int round = 0; round < rounds; ++round) {
      if (held.size() < own_limit && random() % 2 == 0) {
        range r = pool.alloc(frame_bytes, "frame");
        ASSERT_NE(r.data, nullptr);
        static_cast<uint8_t*>(r.data)[0] = 1;
        static_cast<uint8_t*>(r.data)[frame_bytes - 1] = 2;
        held.push_back(r);
      } else if (!held.empty()) {
        const size_t pick = random() % held.size();
        range r = held[pick];
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(pick));
        std::lock_guard lock(mailbox_mutex);
        if (mailbox.size() < mailbox_limit && random() % 2 == 0) {
          // Passed on: the other thread becomes an owner and gives it back.
          memory_pool::add_ref(r);
          mailbox.push_back(r);
        }
        pool.give_back(r);
      }
      std::lock_guard lock(mailbox_mutex);
      if (!mailbox.empty() && random() % 3 == 0) {
        pool.give_back(mailbox.front());
        mailbox.pop_front();
      }
    }
    for (const auto r : held) pool.give_back(r);
  };
  std::thread a(cycle, 1u);
  std::thread b(cycle, 2u);
  a.join();
  b.join();
  for (const auto r : mailbox) pool.give_back(r);

  expect_free_list_whole_and_sorted();
  EXPECT_EQ(pool.grow_count, 0u);
  EXPECT_EQ(pool.heap_fallback_count, 0u);
}

}  // namespace
