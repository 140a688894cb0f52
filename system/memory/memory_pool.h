#pragma once
// The pool of large CPU byte buffers that carry frames through the application: receive buffers,
// read-back buffers and NDI frames. 8,192 growable buffers and a free list sorted by size give each
// request the best-fitting free buffer, so in the steady state nothing is allocated. When every buffer
// is in use the request is served from the heap, with a log line now and then that points at ranges
// never given back. Buffers grown beyond their first size for a large stream go back to that size once
// they have been free for a while, so a stream that shrinks or stops gives its memory back.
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
  // How long a grown buffer stays free before it goes back to its first size: long enough that a
  // stream's steady state and a short pause of it never pay for growing again.
  static constexpr int64_t idle_before_shrink_ns = 10'000'000'000;

  fbvector<uninitialized_bytes> buffers;
  fbvector<uint32_t> free_list;  // buffer indices, sorted by buffer size, smallest first
  std::mutex mutex;              // over buffers and free_list
  std::atomic<uint64_t> grow_count{0};
  std::atomic<uint64_t> heap_fallback_count{0};
  std::atomic<uint64_t> shrink_count{0};  // buffers that went back to their first size
  uint64_t request_limit = default_request_limit;
  fbvector<int64_t> free_since_ns;  // steady clock, by buffer index, when it was given back; under mutex
  std::atomic<int64_t> next_idle_check_ns{0};
  // The adopted ranges released as counted at the last look that saw the count change, and when; and
  // whether the C library's heap was trimmed since. Under mutex.
  uint64_t adopted_released_seen = 0;
  int64_t adopted_released_at_ns = 0;
  bool heap_trimmed = true;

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

  // A range over `size` bytes at `data` that another owner allocated, taken over without a copy:
  // add_ref and give_back count it like the pool's own, and the last give_back calls release(owner).
  static range adopt(void* data, size_t size, void (*release)(void* owner), void* owner);

  // Another owner of `r` that will give it back on its own.
  static void add_ref(range r);
  // Drops one reference; the last one returns the buffer to the pool (or frees the heap block, or
  // hands an adopted range back to its owner).
  void give_back(range r);

  // Free buffers grown beyond their first size and free for idle_before_shrink_ns go back to it, and
  // the C library returns the freed pages to the system; so it does once no adopted range has been
  // released for that long (received frames went back to the C library's heap, which keeps their pages).
  // `now_ns` is the steady clock; a call within a second of the last one that looked does nothing. Any
  // thread, now and then (the display thread's iterations).
  void give_back_idle_memory(int64_t now_ns);

  // The caller holds `mutex`.
  int alloc_buffer(size_t bytes);
  void release_buffer(int index);
  // The position of the first free buffer of at least `size` bytes (the list's length when none is).
  size_t binary_search(uint64_t size) const;

  range alloc_heap_fallback(size_t size, const char* name);

 private:
  // A buffer's size as init made it.
  static uint64_t first_size(size_t index);
  bool refuse_size(size_t size, const char* name, const char* method) const;
  range take_buffer(size_t size, const char* name, bool heap_when_full);
};

}  // namespace kavo::system
