#include "system/memory/adopted_ranges.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace kavo::system::adopted_ranges {
namespace {

struct adopted_range {
  int32_t count = 0;
  release_fn release = nullptr;
  void* owner = nullptr;
};

struct adopted_table {
  std::mutex mutex;
  std::unordered_map<const void*, adopted_range> ranges;  // under mutex
  // The table's size, read without the mutex: while nothing is adopted, add_ref and give_back of the
  // pool's own ranges take no lock.
  std::atomic<size_t> size{0};
  std::atomic<uint64_t> released{0};
};

adopted_table& table() {
  static auto* made = new adopted_table;  // ranges may be given back while static objects are destroyed
  return *made;
}

}  // namespace

void adopt(const void* data, release_fn release, void* owner) {
  adopted_table& t = table();
  std::lock_guard lock(t.mutex);
  t.ranges[data] = adopted_range{1, release, owner};
  t.size.store(t.ranges.size(), std::memory_order_release);
}

bool add_ref(const void* data) {
  adopted_table& t = table();
  if (t.size.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard lock(t.mutex);
  const auto found = t.ranges.find(data);
  if (found == t.ranges.end()) return false;
  ++found->second.count;
  return true;
}

bool give_back(const void* data) {
  adopted_table& t = table();
  if (t.size.load(std::memory_order_acquire) == 0) return false;
  adopted_range released;
  {
    std::lock_guard lock(t.mutex);
    const auto found = t.ranges.find(data);
    if (found == t.ranges.end()) return false;
    if (--found->second.count > 0) return true;
    released = found->second;
    t.ranges.erase(found);
    t.size.store(t.ranges.size(), std::memory_order_release);
  }
  // Outside the lock: the owner's release may take time (a large block goes back to the system).
  if (released.release != nullptr) released.release(released.owner);
  t.released.fetch_add(1, std::memory_order_relaxed);
  return true;
}

size_t held() { return table().size.load(std::memory_order_acquire); }

uint64_t released() { return table().released.load(std::memory_order_relaxed); }

}  // namespace kavo::system::adopted_ranges
