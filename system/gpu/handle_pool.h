#pragma once
// A fixed pool of N slot records handed out by generational handle (resource_id.h). The free list is
// last in, first out: the slot released last is reused first. Resolving a handle only checks it under
// the mutex; the caller uses the slot afterwards without the lock, relying on holding the object.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "system/gpu/resource_id.h"

namespace kavo::system {

template <class T, uint32_t N>
class pool {
  static_assert(N > 0 && N <= resource_index_mask, "a pool index must fit below the generation bits");

 public:
  static constexpr uint32_t capacity = N;

  pool() {
    for (uint32_t i = 0; i < N; ++i) {
      m_generation[i] = first_generation;
      m_next_free[i] = i + 1 < N ? static_cast<int64_t>(i) + 1 : -1;
    }
  }
  pool(const pool&) = delete;
  pool& operator=(const pool&) = delete;

  // Takes a free slot reset to T's defaults; 0 when every slot is live.
  resource_id emplace() {
    std::lock_guard lock(m_mutex);
    if (m_free_head < 0) return 0;
    const auto index = static_cast<uint32_t>(m_free_head);
    m_free_head = m_next_free[index];
    m_generation[index] = generation_after_take(m_generation[index]);
    m_slots[index] = T{};
    ++m_live;
    return make_resource_id(index, m_generation[index]);
  }

  // Frees the record (reset to T's defaults) and returns the slot; false for 0 or a stale handle.
  bool remove(resource_id id) {
    std::lock_guard lock(m_mutex);
    if (!valid_locked(id)) return false;
    const uint32_t index = resource_index(id);
    m_slots[index] = T{};
    m_generation[index] = generation_after_release(m_generation[index]);
    m_next_free[index] = m_free_head;
    m_free_head = index;
    --m_live;
    return true;
  }

  // The slot of a live handle, else null.
  T* get(resource_id id) {
    std::lock_guard lock(m_mutex);
    return valid_locked(id) ? &m_slots[resource_index(id)] : nullptr;
  }

  bool is_valid(resource_id id) const {
    std::lock_guard lock(m_mutex);
    return valid_locked(id);
  }

  uint8_t generation(uint32_t index) const {
    std::lock_guard lock(m_mutex);
    return index < N ? m_generation[index] : uint8_t{0};
  }

  uint32_t live_count() const {
    std::lock_guard lock(m_mutex);
    return m_live;
  }

 private:
  bool valid_locked(resource_id id) const {
    const uint32_t index = resource_index(id);
    // A free slot's generation is odd, so a handle carrying it never matches a live object.
    return id != 0 && index < N && m_generation[index] == resource_generation(id) &&
           (m_generation[index] & 1u) == 0;
  }

  mutable std::mutex m_mutex;
  int64_t m_free_head = 0;
  uint32_t m_live = 0;
  std::array<uint8_t, N> m_generation{};
  std::array<int64_t, N> m_next_free{};
  std::array<T, N> m_slots{};
};

}  // namespace kavo::system
