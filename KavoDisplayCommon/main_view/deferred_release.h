#pragma once
// A texture given back three frames late, when no frame in flight can still read it.
#include "system/gpu/resource_id.h"

namespace kd {

// Queues the release on the resource system's deferred queue and sets the handle to 0. 0 and stale
// handles release nothing.
void queue_release(kavo::system::texture& texture);
// The same, leaving the caller's handle as it is.
void queue_release(const kavo::system::texture& texture);

}  // namespace kd
