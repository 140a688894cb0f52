#pragma once
// The 8 bytes in front of every range that the memory pool hands out: the index of the pool buffer
// (-1 for a block taken from the heap) and a reference count, so a range can travel between threads and
// owners and be given back by whoever drops the last reference. The caller's bytes start right behind
// it, 8-byte aligned.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "system/range.h"

namespace kavo::system {

struct range_header {
  static constexpr uint64_t bytes = 8;
  static constexpr int32_t heap_index = -1;

  static uint8_t* of(range r) { return static_cast<uint8_t*>(r.data) - bytes; }

  static void write(uint8_t* header, int32_t index, int32_t count) {
    std::memcpy(header, &index, sizeof index);
    std::memcpy(header + 4, &count, sizeof count);
  }

  static int32_t index(const uint8_t* header) {
    int32_t value = 0;
    std::memcpy(&value, header, sizeof value);
    return value;
  }

  // The count is the one field that owners on different threads touch without the pool's mutex.
  static std::atomic_ref<int32_t> count(uint8_t* header) {
    return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(header + 4));
  }
};

}  // namespace kavo::system
