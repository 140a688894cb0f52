/*
 * Hands textures to the resource system's release queue, or does nothing when that system is
 * absent.
 */
#include "KavoDisplayCommon/main_view/deferred_release.h"

#include "system/resources/resource_system.h"

namespace kd {

void queue_release(kavo::system::texture& texture) {
  // The cast picks the const overload; without it this would call itself forever.
  queue_release(static_cast<const kavo::system::texture&>(texture));
  texture = {};
}

void queue_release(const kavo::system::texture& texture) {
  if (texture && kavo::system::resource_system::ptr != nullptr) kavo::system::resource_system::ptr->enqueue_release(texture);
}

}  // namespace kd
