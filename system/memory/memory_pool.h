#pragma once
// The pool of large CPU byte buffers that carry frames through the application: receive buffers,
// read-back buffers and NDI frames. 8,192 growable buffers and a free list sorted by size give each
// request the best-fitting free buffer, so in the steady state nothing is allocated. When every buffer
// is in use the request is served from the heap, with a log line now and then that points at ranges
// never given back.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "core/fbstring.h"
#include "system/memory/uninitialized_bytes.h"
#include "system/range.h"

namespace kavo::system {

class memory_pool {
 public:
  static memory_pool* ptr;

  static constexpr int32_t buffer_count = 8192;
  static constexpr int32_t presized_count = 20;
  // A 1920 x 1080 frame of 4 bytes per pixel and the range header in front of it.
  static constexpr uint64_t presized_bytes = 8'294'400 + 8;
  // Far above any frame the system carries (8K at 8 bytes per pixel is 265 MB): a request beyond it is
  // a corrupt size, and growing a buffer to it would hold that memory for the life of the process.
  static constexpr uint64_t default_request_limit = 1ull << 30;

  fbvector<uninitialized_bytes> buffers;
  fbvector<uint32_t> free_list;  // buffer indices, sorted by buffer size, smallest first
  std::mutex mutex;              // over buffers and free_list
  std::atomic<uint64_t> grow_count{0};
  std::atomic<uint64_t> heap_fallback_count{0};
  uint64_t request_limit = default_request_limit;

  memory_pool() = default;
  memory_pool(const memory_pool&) = delete;
  memory_pool& operator=(const memory_pool&) = delete;

  // 8,172 buffers of 8 bytes, then 20 that hold a 1080p frame; the free list reads 0 to 8191.
  void init();
  // Frees every buffer and empties the free list. No range may be held any more.
  void release();

  // A range of `size` bytes, from the pool or else from the heap; the null range when the size is
  // refused or memory is exhausted. `name` labels log lines only and may be null.
  range alloc(size_t size, const char* name);
  // The same without the heap: the null range when no buffer is free or `size` is 0.
  range try_alloc(size_t size, const char* name);

  // Another owner of `r` that will give it back on its own.
  static void add_ref(range r);
  // Drops one reference; the last one returns the buffer to the pool (or frees the heap block).
  void give_back(range r);

  // The caller holds `mutex`.
  int alloc_buffer(size_t bytes);
  void release_buffer(int index);
  // The position of the first free buffer of at least `size` bytes (the list's length when none is).
  size_t binary_search(uint64_t size) const;

  range alloc_heap_fallback(size_t size, const char* name);

 private:
  bool refuse_size(size_t size, const char* name, const char* method) const;
  range take_buffer(size_t size, const char* name, bool heap_when_full);
};

}  // namespace kavo::system
