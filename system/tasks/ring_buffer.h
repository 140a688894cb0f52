#pragma once
// A fixed ring of N reused slots with free-running 32-bit write and read counts. It never checks for
// fullness: its users keep at most N values in it (the task manager spills beyond that into an
// overflow queue of its own). Emptiness and size checks take the lock shared, so a consumer can look
// for work without waiting behind a producer's mutex.
#include <array>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace kavo::system {

template <class T, uint32_t N>
struct ring_buffer {
  // The counts wrap at 2^32, which only a power of two divides.
  static_assert(N > 0 && (N & (N - 1)) == 0, "ring_buffer: N must be a power of two");
  static constexpr uint32_t capacity = N;

  std::array<T, N> items{};
  uint32_t write_count = 0;
  uint32_t read_count = 0;
  mutable std::shared_mutex lock;

  // The value that the slot held before (already popped) is destroyed by the assignment.
  void push(T value) {
    std::unique_lock guard(lock);
    items[write_count % N] = std::move(value);
    ++write_count;
  }

  T& front() {
    std::unique_lock guard(lock);
    return items[read_count % N];
  }

  T pop() {
    std::unique_lock guard(lock);
    T value = std::move(items[read_count % N]);
    ++read_count;
    return value;
  }

  bool empty() const {
    std::shared_lock guard(lock);
    return write_count == read_count;
  }

  uint32_t size() const {
    std::shared_lock guard(lock);
    return write_count - read_count;
  }

  // Slots keep their values; they are overwritten by later pushes.
  void reset() {
    std::unique_lock guard(lock);
    write_count = 0;
    read_count = 0;
  }

  // Visits the held values, oldest first.
  template <class F>
  void for_each(F&& visit) const {
    std::shared_lock guard(lock);
    for (uint32_t count = read_count; count != write_count; ++count) visit(items[count % N]);
  }
};

}  // namespace kavo::system
