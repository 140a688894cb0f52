/*
 * Hands allocation reports to one replaceable callback and walks the live textures for a visitor.
 * Both reporters copy the shared pointer under the mutex and run the callback after letting go of
 * it, so a callback may itself call set_callback. The enumeration shares nothing with the callback
 * and asks the resource system directly.
 */
#include "system/resources/statistics.h"

#include <memory>
#include <mutex>

#include "system/resources/resource_system.h"

namespace kavo::system::statistics {
namespace {

// Shared ownership: a thread that reports an allocation keeps the callback alive while another
// thread replaces it.
std::mutex g_callback_mutex;
std::shared_ptr<const std::function<void(const stats_event&)>> g_stats_callback;

std::shared_ptr<const std::function<void(const stats_event&)>> current_callback() {
  std::lock_guard lock(g_callback_mutex);
  return g_stats_callback;
}

}  // namespace

void set_callback(std::function<void(const stats_event&)> callback) {
  auto replacement =
      callback ? std::make_shared<const std::function<void(const stats_event&)>>(std::move(callback)) : nullptr;
  std::lock_guard lock(g_callback_mutex);
  // The old callback ends up in `replacement`, which was declared before the lock and so is
  // destroyed after it: its captures are not destroyed under the mutex.
  g_stats_callback.swap(replacement);
}

void on_texture_allocation(const texture_desc& desc) {
  const auto callback = current_callback();
  if (callback == nullptr) return;
  stats_event event;
  event.kind = stats_event::texture_allocation;
  event.desc = desc;
  (*callback)(event);
}

void on_memory_allocation(size_t bytes) {
  const auto callback = current_callback();
  if (callback == nullptr) return;
  stats_event event;
  event.kind = stats_event::memory_allocation;
  event.bytes = bytes;
  (*callback)(event);
}

void enum_textures(const std::function<void(texture_data*, texture)>& visit) {
  resource_system* resources = resource_system::ptr;
  if (!visit || resources == nullptr) return;
  for (uint32_t index : resources->live_texture_indices()) {
    const texture t = resources->handle_of(index);
    texture_data* slot = resources->resolve(t);
    if (slot != nullptr) visit(slot, t);
  }
}

}  // namespace kavo::system::statistics
