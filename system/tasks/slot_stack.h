#pragma once
// A fixed stack of N slot indices, the last one pushed taken first, with the same operations as
// ring_buffer. The transfer threads keep their free slots in one: a stream that keeps only a few
// requests in flight then cycles through the same few slots, whose pixel buffers stay sized, mapped
// and warm in the caches, instead of growing a buffer in every one of the N slots in turn.
#include <array>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

namespace kavo::system {

template <class T, uint32_t N>
struct slot_stack {
  static constexpr uint32_t capacity = N;

  std::array<T, N> items{};
  uint32_t count = 0;
  mutable std::shared_mutex lock;

  // Its users hold at most N values; a push beyond that is a fault of theirs and is not stored.
  void push(T value) {
    std::unique_lock guard(lock);
    if (count < N) items[count++] = value;
  }

  // The stack must not be empty.
  T pop() {
    std::unique_lock guard(lock);
    return items[--count];
  }

  bool empty() const {
    std::shared_lock guard(lock);
    return count == 0;
  }

  uint32_t size() const {
    std::shared_lock guard(lock);
    return count;
  }

  void reset() {
    std::unique_lock guard(lock);
    count = 0;
  }
};

}  // namespace kavo::system
