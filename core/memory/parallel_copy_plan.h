#pragma once
// How the parallel copies split their work; apart from parallel_copy.h so tests can drive the worker
// start, which is the step that can fail.
#include <cstdint>
#include <functional>

#include "core/fbstring.h"

namespace kavo::core {
class AsyncPool;
}

namespace kavo::core::utils::detail {

struct copy_part {
  uint64_t offset = 0;
  uint64_t size = 0;
};

inline constexpr uint64_t memcpy_mt_threshold = 3'145'728;  // 3 MiB: below it threads cost more than they save
inline constexpr uint32_t max_copy_workers = 4;

// How many workers memcpy_mt uses; 1 means the calling thread alone.
uint32_t memcpy_mt_worker_count(uint64_t n, uint32_t threads, uint32_t hardware_threads);

// `count` parts of n / count bytes, rounded down to a multiple of `granule`; the last takes the rest.
fbvector<copy_part> split_copy_parts(uint64_t n, uint32_t count, uint64_t granule);

// Starts one worker per part. Raises (std::system_error) when no thread can start.
using worker_launcher = std::function<void(AsyncPool& pool, std::function<void()> work)>;
void launch_on_new_thread(AsyncPool& pool, std::function<void()> work);

// Copies every part on a worker named `thread_name` and joins the pool. When a worker cannot start,
// the workers already running are joined first, then the parts left are copied on the calling thread
// (one log line), so the copy is complete either way.
void copy_parts(const fbvector<copy_part>& parts, const std::function<void(const copy_part&)>& copy,
                const char* thread_name, AsyncPool& pool, const worker_launcher& launch);

}  // namespace kavo::core::utils::detail
