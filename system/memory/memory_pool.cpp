/*
 * Serves reference-counted byte ranges from a fixed number of growable buffers, each starting with
 * a header that holds its index and count. A request takes the smallest free buffer that fits, or
 * grows the largest; alloc, unlike try_alloc, turns to malloc when no buffer is free. The last
 * give_back sends the bytes back to where they came from: an adopted range's owner, the heap or
 * the free list. free_list holds buffer indices in ascending order of size, and whatever changes
 * it or a free buffer's size must keep that order under the mutex, because the search depends on
 * it.
 */
#include "system/memory/memory_pool.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "core/log/logger.h"
#include "system/memory/adopted_ranges.h"
#include "system/memory/range_header.h"

namespace kavo::system {

memory_pool* memory_pool::ptr = nullptr;

namespace {

// Fallbacks 1, 257, 513 and so on are logged, so a lasting shortage does not flood the log.
constexpr uint64_t fallback_log_period = 256;
constexpr int64_t idle_check_period_ns = 1'000'000'000;

int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const char* label(const char* name) { return name != nullptr ? name : ""; }

void log_exhausted(size_t size, const char* name) {
  kavo::core::log()->critical("memory pool exhausted and heap fallback failed ({} bytes, '{}')", size, label(name));
}

// try_alloc never logs; alloc reports the failed growth as it reports a failed heap block.
range growth_failed(size_t size, const char* name, bool logged) {
  if (logged) log_exhausted(size, name);
  return {};
}

}  // namespace

void memory_pool::init() {
  std::lock_guard lock(mutex);
  buffers.resize(buffer_count);
  free_list.clear();
  free_list.reserve(buffer_count);
  for (int32_t index = 0; index < buffer_count; ++index) {
    free_list.push_back(static_cast<uint32_t>(index));
    auto& buffer = buffers[static_cast<size_t>(index)];
    buffer.resize(range_header::bytes);
    range_header::write(buffer.data(), index, 0);
  }
  // The presized buffers have the highest indices, so the list filled in index order starts out
  // sorted by size, provided presized_bytes is not below the header's size.
  for (int32_t index = buffer_count - presized_count; index < buffer_count; ++index) {
    buffers[static_cast<size_t>(index)].resize(presized_bytes);
  }
  free_since_ns.assign(static_cast<size_t>(buffer_count), 0);
}

// Has to agree with the sizes init gives, as idle buffers shrink back to this one. With 8 buffers
// and 2 presized, indices 6 and 7 are the large ones.
uint64_t memory_pool::first_size(size_t index) {
  return index >= static_cast<size_t>(buffer_count - presized_count) ? presized_bytes : range_header::bytes;
}

// Swapping with empty vectors frees the storage, which clear would keep. Ranges from the buffers
// must be given back first, since their headers and bytes live in that storage.
void memory_pool::release() {
  std::lock_guard lock(mutex);
  fbvector<uninitialized_bytes>().swap(buffers);
  fbvector<uint32_t>().swap(free_list);
  fbvector<int64_t>().swap(free_since_ns);
}

// A null `method` refuses silently, which is how try_alloc stays out of the log.
bool memory_pool::refuse_size(size_t size, const char* name, const char* method) const {
  // The limit also keeps size + header from wrapping around.
  if (size <= request_limit && size <= SIZE_MAX - range_header::bytes) return false;
  if (method != nullptr) {
    kavo::core::log()->error("memory_pool::{}: request of {} bytes ('{}') refused", method, size, label(name));
  }
  return true;
}

// A size of 0 is served here with a range of no bytes behind a header, whereas try_alloc refuses
// it.
range memory_pool::alloc(size_t size, const char* name) {
  if (refuse_size(size, name, "alloc")) return {};
  return take_buffer(size, name, true);
}

range memory_pool::try_alloc(size_t size, const char* name) {
  if (size == 0 || refuse_size(size, name, nullptr)) return {};
  return take_buffer(size, name, false);
}

range memory_pool::take_buffer(size_t size, const char* name, bool heap_when_full) {
  std::lock_guard lock(mutex);
  if (free_list.empty()) return heap_when_full ? alloc_heap_fallback(size, name) : range{};
  int index = -1;
  try {
    index = alloc_buffer(size + range_header::bytes);
  } catch (const std::bad_alloc&) {
    return growth_failed(size, name, heap_when_full);
  } catch (const std::length_error&) {
    return growth_failed(size, name, heap_when_full);
  }
  if (index < 0) return {};
  // The address is taken only after alloc_buffer, because growing a buffer can move its storage.
  // The header is then written afresh with one reference.
  uint8_t* header = buffers[static_cast<size_t>(index)].data();
  range_header::write(header, index, 1);
  return range{header + range_header::bytes, size};
}

range memory_pool::alloc_heap_fallback(size_t size, const char* name) {
  if (refuse_size(size, name, "alloc_heap_fallback")) return {};
  auto* header = static_cast<uint8_t*>(std::malloc(size + range_header::bytes));
  if (header == nullptr) {
    log_exhausted(size, name);
    return {};
  }
  const uint64_t before = heap_fallback_count.fetch_add(1, std::memory_order_relaxed);
  if (before % fallback_log_period == 0) {
    kavo::core::log()->error(
        "memory pool exhausted, serving allocation #{} from heap ({} bytes, '{}') - possible pool range leak",
        before + 1, size, label(name));
  }
  // The index marks the block as malloc's, so give_back frees it instead of looking for a buffer.
  range_header::write(header, range_header::heap_index, 1);
  return range{header + range_header::bytes, size};
}

range memory_pool::adopt(void* data, size_t size, void (*release)(void* owner), void* owner) {
  if (data == nullptr) {
    // No range comes out of this call, so no give_back would follow; the owner is released at
    // once.
    if (release != nullptr) release(owner);
    return {};
  }
  adopted_ranges::adopt(data, release, owner);
  return range{data, size};
}

void memory_pool::add_ref(range r) {
  // Adopted bytes have no header in front of them, so their table must be asked before
  // range_header::of is used. The same order holds in give_back.
  if (r.data == nullptr || adopted_ranges::add_ref(r.data)) return;
  // Relaxed is enough: the caller already holds a reference, so the count cannot reach zero
  // meanwhile.
  range_header::count(range_header::of(r)).fetch_add(1, std::memory_order_relaxed);
}

void memory_pool::give_back(range r) {
  if (r.data == nullptr || adopted_ranges::give_back(r.data)) return;
  uint8_t* header = range_header::of(r);
  // fetch_sub returns the count before the drop, so 1 means this was the last reference. With two
  // holders the first sees 2 and leaves. acq_rel makes the other holders' writes visible before
  // the memory is reused or freed.
  if (range_header::count(header).fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  const int32_t index = range_header::index(header);
  if (index == range_header::heap_index) {
    std::free(header);
    return;
  }
  std::lock_guard lock(mutex);
  if (index < 0 || static_cast<size_t>(index) >= buffers.size()) {
    kavo::core::log()->error("memory_pool::give_back: range with buffer index {} is not from this pool", index);
    return;
  }
  release_buffer(index);
}

// Gives the position of the first free buffer with at least `size` bytes, or the list's length if
// there is none. For sizes 16, 64, 64, 256 a search for 64 gives 1 and one for 65 gives 3.
size_t memory_pool::binary_search(uint64_t size) const {
  // The first of the buffers of one size, where release_buffer puts the one given back last: a stream
  // reuses the few buffers its backlog needs, and the presized ones it never needs stay unwritten (their
  // pages never become resident) instead of each being reached in turn.
  size_t low = 0;
  size_t high = free_list.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (buffers[free_list[middle]].size() < size) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// `bytes` includes the header. The caller holds the mutex.
int memory_pool::alloc_buffer(size_t bytes) {
  if (free_list.empty()) return -1;
  size_t position = 0;
  auto& largest = buffers[free_list.back()];
  if (largest.size() < bytes) {
    // The largest buffer grows rather than a new one being made, so the pool's memory follows the
    // largest frames in use. A failed resize leaves buffer and free list as they were.
    largest.resize(bytes);
    grow_count.fetch_add(1, std::memory_order_relaxed);
    // The grown buffer was already the largest, so it keeps its place at the end and the order
    // holds.
    position = free_list.size() - 1;
  } else if (buffers[free_list.front()].size() >= bytes) {
    position = 0;
  } else {
    // The largest buffer is known to fit by now, so the search cannot run off the end of the list.
    position = binary_search(bytes);
  }
  const auto index = static_cast<int>(free_list[position]);
  free_list.erase(free_list.begin() + static_cast<std::ptrdiff_t>(position));
  return index;
}

void memory_pool::release_buffer(int index) {
  // Starts the idle time that give_back_idle_memory measures, so its `now_ns` must come from the
  // same steady clock.
  if (static_cast<size_t>(index) < free_since_ns.size()) free_since_ns[static_cast<size_t>(index)] = steady_ns();
  const uint64_t size = buffers[static_cast<size_t>(index)].size();
  const auto entry = static_cast<uint32_t>(index);
  // Strictly larger, so a buffer as large as the last one goes in front of its equals and is the
  // next of that size to be taken.
  if (free_list.empty() || size > buffers[free_list.back()].size()) {
    free_list.push_back(entry);
  } else if (size <= buffers[free_list.front()].size()) {
    free_list.insert(free_list.begin(), entry);
  } else {
    free_list.insert(free_list.begin() + static_cast<std::ptrdiff_t>(binary_search(size)), entry);
  }
}

void memory_pool::give_back_idle_memory(int64_t now_ns) {
  int64_t due = next_idle_check_ns.load(std::memory_order_relaxed);
  // The exchange lets one thread through per period; a thread that loaded the same due time fails
  // it and returns.
  if (now_ns < due || !next_idle_check_ns.compare_exchange_strong(due, now_ns + idle_check_period_ns)) return;
  uint64_t shrunk = 0;
  bool trim_heap = false;
  {
    std::lock_guard lock(mutex);
    const uint64_t released = adopted_ranges::released();
    // A changed count restarts the quiet time for adopted blocks. Once it has lasted
    // idle_before_shrink_ns the heap is trimmed a single time, until another adopted range is
    // released.
    if (released != adopted_released_seen) {
      adopted_released_seen = released;
      adopted_released_at_ns = now_ns;
      heap_trimmed = false;
    } else if (!heap_trimmed && now_ns - adopted_released_at_ns >= idle_before_shrink_ns) {
      heap_trimmed = true;
      trim_heap = true;
    }
    // Only free buffers are visited, so no range in use loses its bytes.
    for (const uint32_t index : free_list) {
      auto& buffer = buffers[index];
      const uint64_t first = first_size(index);
      if (buffer.size() <= first || index >= free_since_ns.size() || now_ns - free_since_ns[index] < idle_before_shrink_ns)
        continue;
      // A new vector, as resize would keep the grown capacity.
      uninitialized_bytes(static_cast<size_t>(first)).swap(buffer);
      // The new storage has no header yet; the count of 0 marks the buffer as free.
      range_header::write(buffer.data(), static_cast<int32_t>(index), 0);
      ++shrunk;
    }
    // Shrinking changed sizes in place, so the list is sorted again before the mutex is let go.
    if (shrunk != 0)
      std::stable_sort(free_list.begin(), free_list.end(),
                       [this](uint32_t a, uint32_t b) { return buffers[a].size() < buffers[b].size(); });
  }
  // The trim runs after the lock has ended, so allocations do not wait for it.
  if (shrunk == 0 && !trim_heap) return;
  // Blocks below the C library's mapping threshold went back to its heap, not to the system.
  malloc_trim(0);
  // A trim made only for adopted blocks is neither counted nor logged as a shrink.
  if (shrunk == 0) return;
  shrink_count.fetch_add(shrunk, std::memory_order_relaxed);
  kavo::core::log()->info("memory pool: {} buffers free for {} s went back to their first size", shrunk,
                          idle_before_shrink_ns / 1'000'000'000);
}

}  // namespace kavo::system
