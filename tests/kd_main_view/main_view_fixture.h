#pragma once
// What the main view's unit tests share: one memory pool for the whole program, payloads that carry a tag in their first byte so
// a test can tell which frame it holds, frame headers by time and eye, and the check that every pool
// buffer is back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "network/wire/image_header.h"
#include "system/memory/adopted_ranges.h"
#include "system/memory/memory_pool.h"
#include "system/memory/range_header.h"
#include "system/range.h"

namespace kd::test {

// The memory pool as the GPU system starts it, but without its 20 presized 1080p buffers: the tests
// carry small frames, and the sanitizer builds take seconds to fill 166 MB byte by byte in every test
// process.
inline kavo::system::memory_pool& shared_memory_pool() {
  using kavo::system::memory_pool;
  static memory_pool* pool = [] {
    auto* made = new memory_pool;  // lives until the process ends
    made->buffers.resize(memory_pool::buffer_count);
    for (int32_t index = 0; index < memory_pool::buffer_count; ++index) {
      made->buffers[static_cast<size_t>(index)].resize(kavo::system::range_header::bytes);
      kavo::system::range_header::write(made->buffers[static_cast<size_t>(index)].data(), index, 0);
      made->free_list.push_back(static_cast<uint32_t>(index));
    }
    return made;
  }();
  // Stored only when it differs: the road's threads read the pointer while a test polls the pool.
  if (memory_pool::ptr != pool) memory_pool::ptr = pool;
  return *pool;
}

// Every buffer back in the free list, and every received payload the pool adopted handed back.
inline bool memory_pool_whole() {
  auto& pool = shared_memory_pool();
  std::lock_guard lock(pool.mutex);
  return pool.free_list.size() == static_cast<size_t>(kavo::system::memory_pool::buffer_count) &&
         pool.heap_fallback_count.load() == 0 && kavo::system::adopted_ranges::held() == 0;
}

// The tags (first payload byte) of the buffers that are out of the pool.
inline std::vector<int> tags_in_use() {
  auto& pool = shared_memory_pool();
  std::lock_guard lock(pool.mutex);
  std::vector<bool> free(pool.buffers.size(), false);
  for (uint32_t index : pool.free_list) free[index] = true;
  std::vector<int> tags;
  for (size_t index = 0; index < pool.buffers.size(); ++index)
    if (!free[index]) tags.push_back(pool.buffers[index].data()[8]);
  std::sort(tags.begin(), tags.end());
  return tags;
}

// A 16-byte payload from the pool whose first byte is `tag`.
inline kavo::system::range tagged_payload(int tag) {
  kavo::system::range r = shared_memory_pool().alloc(16, "test payload");
  std::memset(r.data, 0, r.size);
  static_cast<uint8_t*>(r.data)[0] = static_cast<uint8_t>(tag);
  return r;
}

inline int tag_of(kavo::system::range r) { return r.data != nullptr ? static_cast<uint8_t*>(r.data)[0] : -1; }

inline kavo::network::image_header frame_header(double time, kavo::network::fps rate = kavo::network::fps::fps_25) {
  kavo::network::image_header h;
  h.width = 4;
  h.height = 1;
  h.bytes_per_pixel = 4;
  h.fps = rate;
  h.time = time;
  return h;
}

inline kavo::network::image_header override_rate_header(double time, double rate) {
  kavo::network::image_header h = frame_header(time, kavo::network::fps::fps_override);
  h.fps_value = rate;
  return h;
}

}  // namespace kd::test
