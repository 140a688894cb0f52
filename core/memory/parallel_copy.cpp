/*
 * Splits a large copy into contiguous parts and runs each on its own worker. Both public functions
 * choose a worker count, cut the range with split_copy_parts and pass a copying lambda to
 * copy_parts, which returns only after the pool is joined. That wait keeps the caller's buffers
 * and the lambda alive while workers use them.
 */
#include "core/memory/parallel_copy.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

#include "core/log/debug_assert.h"
#include "core/log/logger.h"
#include "core/memory/parallel_copy_plan.h"
#include "core/memory/streaming_copy.h"
#include "core/tasks/async_pool.h"
#include "core/threads/thread_name.h"

namespace kavo::core::utils {
namespace detail {

// hardware_concurrency may report 0 when the count is unknown; the minimum is then 0 and the copy
// stays on the calling thread.
uint32_t memcpy_mt_worker_count(uint64_t n, uint32_t threads, uint32_t hardware_threads) {
  const uint32_t allowed = std::min(threads, hardware_threads);
  if (n < memcpy_mt_threshold || allowed < 2) return 1;
  return std::min(allowed, max_copy_workers);
}

fbvector<copy_part> split_copy_parts(uint64_t n, uint32_t count, uint64_t granule) {
  fbvector<copy_part> parts;
  if (count == 0) return parts;
  if (granule == 0) granule = 1;
  // For n = 1000, count = 3 and granule = 128, 333 rounds down to 256, giving parts of 256, 256
  // and 488 bytes. When n / count is below the granule the step is 0 and the last part carries
  // everything.
  const uint64_t step = n / count / granule * granule;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t offset = i * step;
    parts.push_back({offset, i + 1 == count ? n - offset : step});
  }
  return parts;
}

void launch_on_new_thread(AsyncPool& pool, std::function<void()> work) { pool.run_async(std::move(work)); }

void copy_parts(const fbvector<copy_part>& parts, const std::function<void(const copy_part&)>& copy,
                const char* thread_name, AsyncPool& pool, const worker_launcher& launch) {
  size_t started = 0;
  try {
    for (; started < parts.size(); ++started) {
      const copy_part part = parts[started];
      // `part` is captured by value because it ends with the loop iteration; `copy` can be a
      // reference because both ways out join the pool first.
      launch(pool, [part, &copy, thread_name] {
        set_thread_name(thread_name);
        copy(part);
      });
    }
  } catch (const std::exception& e) {
    // The running workers read `copy` and the buffers: they are joined before anything else happens.
    pool.join_all();
    log()->error("{}: cannot start worker {} of {} ({}); copying the rest on the calling thread", thread_name,
                 started + 1, parts.size(), e.what());
    // `started` is raised only after a successful launch, so it still indexes the part whose
    // worker failed, and no part is skipped or copied twice.
    for (size_t i = started; i < parts.size(); ++i) copy(parts[i]);
    return;
  }
  pool.join_all();
}

}  // namespace detail

namespace {
// Matches the block size of memcpy_sse2, so only the last part can have a tail.
constexpr uint64_t stream_block_bytes = 128;
}  // namespace

void memcpy_mt(void* dst, const void* src, uint64_t n, uint32_t threads) {
  const uint32_t count = detail::memcpy_mt_worker_count(n, threads, std::thread::hardware_concurrency());
  if (count < 2) {
    std::memcpy(dst, src, n);
    return;
  }
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  detail::copy_parts(
      detail::split_copy_parts(n, count, 1),
      [d, s](const detail::copy_part& part) { std::memcpy(d + part.offset, s + part.offset, part.size); },
      "memcpy_mt::worker", g_tp, detail::launch_on_new_thread);
}

void memcpy_mt_sse2(void* dst, const void* src, uint64_t n, uint32_t threads) {
  KAVO_ABORT_UNLESS(((reinterpret_cast<uintptr_t>(dst) | reinterpret_cast<uintptr_t>(src)) & 15) == 0,
                   "memcpy_mt_sse2 needs 16-byte aligned buffers");
  if (threads <= 1) {
    memcpy_sse2(dst, src, n);
    return;
  }
  const uint32_t count = std::min(threads, detail::max_copy_workers);
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  detail::copy_parts(
      detail::split_copy_parts(n, count, stream_block_bytes),
      [d, s](const detail::copy_part& part) { memcpy_sse2(d + part.offset, s + part.offset, part.size); },
      "memcpy_mt_sse2::worker", g_tp, detail::launch_on_new_thread);
}

}  // namespace kavo::core::utils
