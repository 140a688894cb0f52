/*
 * Resolves the texture handle to its slot and hands the readback to the backend with the caller's
 * callback.
 */
#include "system/copies/texture_readback.h"

#include <utility>

#include "core/log/logger.h"
#include "system/backends/gl_copies.h"
#include "system/gpu/render_system.h"
#include "system/resources/resource_system.h"

namespace kavo::system {

bool download_texture_data(texture t, range dst, std::function<void(range)> done) {
  // Without a resource system the slot is null too, so `done` is dropped uncalled.
  texture_data* slot = resource_system::ptr != nullptr ? resource_system::ptr->resolve(t) : nullptr;
  if (slot == nullptr) {
    kavo::core::log()->error("download_texture_data: texture {} does not resolve", t.id);
    return false;
  }
  return download_texture_data_backend(render_system::ptr, slot, dst, std::move(done));
}

}  // namespace kavo::system
