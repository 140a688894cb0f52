#pragma once
// One compiled program per key, shared by reference count. A request that misses marks its key as
// building and builds outside the lock; requests for the same key wait for that build instead of
// compiling a second time, and different keys build in parallel. The slot records live in a fixed
// pool; a record has `cache_key`, `refs` and `cached`.
//
// Lock order: cache mutex, then pool mutex (handle checks). Reference counts of cached programs
// change only under the cache mutex.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <exception>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/fbstring.h"
#include "core/log/logger.h"
#include "system/gpu/handle_pool.h"

namespace kavo::system {

struct shared_program_cache_texts {
  const char* hit;       // "... hit '{}' refs={}"
  const char* store;     // "... store '{}'"
  const char* released;  // "Released {} ..."
  const char* pool_full;  // "...: no free slot for '{}'"
};

template <class Handle, class Record, uint32_t N>
class shared_program_cache {
 public:
  explicit shared_program_cache(shared_program_cache_texts texts) : m_texts(texts) {
    m_cache.max_load_factor(1.0f);
    m_building.max_load_factor(1.0f);
  }
  shared_program_cache(const shared_program_cache&) = delete;
  shared_program_cache& operator=(const shared_program_cache&) = delete;

  // The shared program for `key` with one more holder, or 0. `build()` gives std::optional<State>
  // (empty on failure); `store(Record&, State&)` moves the built objects into a fresh slot;
  // `discard(State&)` frees built objects that found no slot.
  template <class Build, class Store, class Discard>
  Handle acquire(const fbstring& key, const char* name, Build&& build, Store&& store, Discard&& discard) {
    const char* shown = name != nullptr ? name : "";
    {
      std::unique_lock lock(m_mutex);
      for (;;) {
        auto found = m_cache.find(key);
        if (found != m_cache.end()) {
          if (Record* record = m_pool.get(found->second.id)) {
            ++record->refs;
            kavo::core::log()->debug(fmt::runtime(m_texts.hit), shown, record->refs);
            return found->second;
          }
          m_cache.erase(found);  // freed behind the cache's back
          continue;
        }
        if (m_building.count(key) != 0) {
          m_cv.wait(lock);
          continue;
        }
        m_building.insert(key);
        break;
      }
    }

    std::optional<std::decay_t<decltype(*build())>> built;
    try {
      built = build();
    } catch (const std::exception& error) {
      // The building key must go whatever happens, or its waiters would sleep for ever.
      kavo::core::log()->error("shared_program_cache::acquire: build of '{}' threw: {}", shown, error.what());
    }
    if (!built) {
      finish_building(key);
      return Handle{};
    }
    const resource_id id = m_pool.emplace();
    Record* record = id != 0 ? m_pool.get(id) : nullptr;
    if (record == nullptr) {
      // Nothing sound to store into: give back what was built and let the waiters try for themselves.
      kavo::core::log()->error(fmt::runtime(m_texts.pool_full), shown);
      discard(*built);
      finish_building(key);
      return Handle{};
    }
    store(*record, *built);
    record->cache_key = key;
    record->refs = 1;
    record->cached = true;
    {
      std::lock_guard lock(m_mutex);
      m_cache[key] = Handle{id};
      m_building.erase(key);
      kavo::core::log()->debug(fmt::runtime(m_texts.store), shown);
    }
    m_cv.notify_all();
    return Handle{id};
  }

  // Drops one holder; the last one removes the entry, frees the objects (`free_objects(Record&)`) and
  // gives the slot back. 0 and stale handles are ignored.
  template <class FreeObjects>
  void release(Handle handle, FreeObjects&& free_objects) {
    if (handle.id == 0) return;
    Record* record = m_pool.get(handle.id);
    if (record == nullptr) return;
    if (record->cached) {
      std::lock_guard lock(m_mutex);
      if (record->refs > 1) {
        --record->refs;
        return;
      }
      if (record->refs <= 0) return;  // the last holder is freeing it already
      auto found = m_cache.find(record->cache_key);
      if (!record->cache_key.empty() && found != m_cache.end() && found->second == handle) m_cache.erase(found);
      record->refs = 0;
    }
    free_objects(*record);
    m_pool.remove(handle.id);
  }

  Record* get(Handle handle) { return m_pool.get(handle.id); }

  // Shutdown: empties the map and frees the objects of every live slot in ascending index order; slots
  // and generations stay as they are.
  template <class FreeObjects>
  void release_all(FreeObjects&& free_objects) {
    {
      std::lock_guard lock(m_mutex);
      m_cache.clear();
    }
    fbvector<resource_id> live;
    for (uint32_t index = 0; index < N; ++index) {
      const uint8_t generation = m_pool.generation(index);
      if ((generation & 1u) == 0) live.push_back(make_resource_id(index, generation));
    }
    if (live.empty()) return;
    for (resource_id id : live) {
      if (Record* record = m_pool.get(id)) free_objects(*record);
    }
    kavo::core::log()->debug(fmt::runtime(m_texts.released), live.size());
  }

  size_t cached_count() {
    std::lock_guard lock(m_mutex);
    return m_cache.size();
  }
  uint32_t live_count() const { return m_pool.live_count(); }

 private:
  void finish_building(const fbstring& key) {
    {
      std::lock_guard lock(m_mutex);
      m_building.erase(key);
    }
    m_cv.notify_all();
  }

  shared_program_cache_texts m_texts;
  pool<Record, N> m_pool;
  std::mutex m_mutex;  // over m_cache, m_building and the refs of cached records
  std::condition_variable m_cv;
  std::unordered_map<fbstring, Handle> m_cache;
  std::unordered_set<fbstring> m_building;
};

}  // namespace kavo::system
