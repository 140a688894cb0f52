/*
 * Serves buffer requests from queues sorted by size class and falls back to the resource system
 * when no waiting buffer fits. The static functions first take their own shared reference to the
 * pool under the lifetime lock, then work under the pool's mutex, so the two locks are never held
 * together. Buffers leave the maps when handed out and come back only through release, which files
 * them by the size and mode recorded in their slot. Until init has run, requests return an empty
 * handle.
 */
#include "system/buffers/gfx_buffer_pool.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "core/fbstring.h"
#include "core/log/logger.h"
#include "system/resources/resource_system.h"

namespace kavo::system {

gfx_buffer_pool* gfx_buffer_pool::ptr = nullptr;

namespace {

using class_queues = std::map<int32_t, std::deque<gfx_buffer>>;

// No queue in the maps is ever empty while the mutex is free: request erases a queue it has
// drained, and give_back creates one only to push into it at once.
struct gfx_buffer_pool_impl {
  class_queues mode_one;  // buffers of mode 1
  class_queues others;    // every other mode
  std::mutex mutex;       // over both maps

  class_queues& queues_of(uint32_t mode) { return mode == 1 ? mode_one : others; }

  gfx_buffer request(size_t size, uint32_t mode) {
    const int32_t wanted = gfx_buffer_pool::request_class(size);
    {
      std::lock_guard lock(mutex);
      class_queues& queues = queues_of(mode);
      // The first class at or above the wanted one: a request for class 2 may get a class 5 buffer
      // if classes 2 to 4 have none waiting.
      auto fit = queues.lower_bound(wanted);
      if (fit != queues.end()) {
        const gfx_buffer b = fit->second.front();
        fit->second.pop_front();
        // A drained queue left in the map would be found by a later lower_bound, and front() on an
        // empty deque is undefined.
        if (fit->second.empty()) queues.erase(fit);
        return b;
      }
    }
    // The lock is released by now. The new buffer is unknown to the maps until someone gives it
    // back.
    return gfx_buffer_pool_alloc_new_backend(static_cast<size_t>(wanted) * gfx_buffer_pool::class_bytes, mode);
  }

  // False when the buffer is too small to file; the caller frees it.
  bool give_back(gfx_buffer b, uint64_t size, uint32_t mode) {
    const int32_t filed = gfx_buffer_pool::buffer_class(size);
    if (filed <= 0) return false;
    std::lock_guard lock(mutex);
    queues_of(mode)[filed].push_back(b);
    return true;
  }

  // Empties both maps and returns the handles, so that the caller can free them after the mutex is
  // released.
  fbvector<gfx_buffer> take_all() {
    fbvector<gfx_buffer> all;
    std::lock_guard lock(mutex);
    for (class_queues* queues : {&mode_one, &others}) {
      for (auto& [size_class, queue] : *queues) all.insert(all.end(), queue.begin(), queue.end());
      queues->clear();
    }
    return all;
  }

  uint64_t count() {
    uint64_t total = 0;
    std::lock_guard lock(mutex);
    for (class_queues* queues : {&mode_one, &others}) {
      for (const auto& [size_class, queue] : *queues) total += queue.size();
    }
    return total;
  }
};

std::mutex g_pool_lifetime;  // over creating and destroying the pool
// Shared, so that a request racing the shutdown finishes on a pool that still exists.
std::shared_ptr<gfx_buffer_pool_impl> s_gfx_buffer_pool;

std::shared_ptr<gfx_buffer_pool_impl> current_pool() {
  std::lock_guard lock(g_pool_lifetime);
  return s_gfx_buffer_pool;
}

void free_buffer(gfx_buffer b) {
  if (resource_system::ptr != nullptr) resource_system::ptr->release(b);
}

}  // namespace

// 8,294,400 bytes need class 1 and one byte more needs class 2.
int32_t gfx_buffer_pool::request_class(uint64_t bytes) {
  return static_cast<int32_t>((bytes + class_bytes - 1) / class_bytes);
}

// Rounds the opposite way to request_class, so a filed buffer holds any request of its class. A
// buffer of 20,000,000 bytes files under class 2, while a request for that many bytes needs class
// 3.
int32_t gfx_buffer_pool::buffer_class(uint64_t bytes) { return static_cast<int32_t>(bytes / class_bytes); }

void gfx_buffer_pool::init() {
  std::lock_guard lock(g_pool_lifetime);
  if (s_gfx_buffer_pool == nullptr) s_gfx_buffer_pool = std::make_shared<gfx_buffer_pool_impl>();
  static gfx_buffer_pool marker;  // carries no state: the pool itself lives behind the static functions
  ptr = &marker;
}

gfx_buffer gfx_buffer_pool::get_buffer(const gfx_buffer_desc& desc) {
  const std::shared_ptr<gfx_buffer_pool_impl> pool = current_pool();
  if (pool == nullptr) {
    kavo::core::log()->error("gfx_buffer_pool::get_buffer: no buffer pool");
    return {};
  }
  return pool->request(desc.size, desc.mode);
}

void gfx_buffer_pool::release(gfx_buffer b) {
  resource_system* resources = resource_system::ptr;
  gfx_buffer_data* slot = resources != nullptr ? resources->resolve(b) : nullptr;
  if (slot == nullptr) return;
  const std::shared_ptr<gfx_buffer_pool_impl> pool = current_pool();
  if (pool == nullptr || !pool->give_back(b, slot->size, slot->mode)) free_buffer(b);
}

void gfx_buffer_pool::release() {
  std::shared_ptr<gfx_buffer_pool_impl> pool;
  {
    std::lock_guard lock(g_pool_lifetime);
    // Moving out leaves the shared pointer null, so later calls find no pool, while a call already
    // under way keeps the object alive through its own reference.
    pool = std::move(s_gfx_buffer_pool);
    ptr = nullptr;
  }
  if (pool == nullptr) return;
  const fbvector<gfx_buffer> waiting = pool->take_all();
  for (gfx_buffer b : waiting) free_buffer(b);
  if (!waiting.empty()) kavo::core::log()->debug("gfx_buffer_pool::release: freed {} pooled buffers", waiting.size());
}

uint64_t gfx_buffer_pool::free_count() {
  const std::shared_ptr<gfx_buffer_pool_impl> pool = current_pool();
  return pool != nullptr ? pool->count() : 0;
}

gfx_buffer gfx_buffer_pool_alloc_new_backend(size_t size, uint32_t mode) {
  if (resource_system::ptr == nullptr) {
    kavo::core::log()->error("gfx_buffer_pool_alloc_new_backend: no resource system");
    return {};
  }
  return resource_system::ptr->new_gfx_buffer(gfx_buffer_desc{size, mode});
}

}  // namespace kavo::system
