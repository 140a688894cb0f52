/*
 * Puts counting versions of malloc and its relatives in front of the C library's: each tallies the
 * requested size, then forwards to one of glibc's own __libc_ functions. The three shared totals
 * are only added to, so a caller measures an interval by reading them twice and subtracting.
 */
#include "bench/display_road/allocation_count.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<uint64_t> g_calls{0};
std::atomic<uint64_t> g_large_calls{0};
std::atomic<uint64_t> g_bytes{0};

// Runs on whichever thread allocates, and must not allocate itself, since that would come back
// into malloc. Relaxed order is enough: the totals are independent tallies that publish no other
// memory.
void count(size_t size) {
  g_calls.fetch_add(1, std::memory_order_relaxed);
  g_bytes.fetch_add(size, std::memory_order_relaxed);
  if (size >= bench_road::large_allocation) g_large_calls.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  count(size);
  return __libc_malloc(size);
}

void* calloc(size_t count_of, size_t size) {
  count(count_of * size);
  return __libc_calloc(count_of, size);
}

void* realloc(void* pointer, size_t size) {
  count(size);
  return __libc_realloc(pointer, size);
}

void* memalign(size_t alignment, size_t size) {
  count(size);
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  count(size);
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  count(size);
  void* pointer = __libc_memalign(alignment, size);
  if (pointer == nullptr) return ENOMEM;
  *out = pointer;
  return 0;
}

}  // extern "C"

namespace bench_road {

allocation_counts read_allocation_counts() {
  return {g_calls.load(std::memory_order_relaxed), g_large_calls.load(std::memory_order_relaxed),
          g_bytes.load(std::memory_order_relaxed)};
}

}  // namespace bench_road
