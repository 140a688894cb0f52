#pragma once
// A fixed first-in-first-out queue of N preallocated entries: a push moves its value into a slot that
// already exists, so pushing never allocates, and a full queue refuses instead of growing. Its mutex is
// held only while a value is moved in or out, never while the consumer works on what it took.
#include <array>
#include <cstddef>
#include <mutex>
#include <utility>

namespace kavo::system {

template <class T, size_t N>
class bounded_task_queue {
 public:
  static constexpr size_t capacity = N;

  bool try_push(T&& value) {
    std::lock_guard lock(m_mutex);
    if (m_count == N) return false;
    m_items[(m_head + m_count) % N] = std::move(value);
    ++m_count;
    return true;
  }

  // All or none.
  bool try_push_bulk(T* values, size_t count) {
    std::lock_guard lock(m_mutex);
    if (count > N - m_count) return false;
    for (size_t i = 0; i < count; ++i) m_items[(m_head + m_count + i) % N] = std::move(values[i]);
    m_count += count;
    return true;
  }

  // Moves up to `max` of the oldest values out; the number taken.
  size_t pop_bulk(T* out, size_t max) {
    std::lock_guard lock(m_mutex);
    size_t taken = 0;
    for (; taken < max && m_count != 0; ++taken) {
      out[taken] = std::move(m_items[m_head]);
      m_items[m_head] = T{};
      m_head = (m_head + 1) % N;
      --m_count;
    }
    return taken;
  }

  size_t size() const {
    std::lock_guard lock(m_mutex);
    return m_count;
  }

 private:
  mutable std::mutex m_mutex;
  std::array<T, N> m_items{};
  size_t m_head = 0;
  size_t m_count = 0;
};

}  // namespace kavo::system
