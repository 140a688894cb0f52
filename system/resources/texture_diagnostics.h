#pragma once
// A snapshot of texture memory, texture-pool and deferred-queue figures for diagnostics panels.
#include <cstdint>

namespace kavo::system {

struct texture_memory_diagnostics {
  uint64_t texture_count = 0;       // live textures
  uint64_t referenced_count = 0;    // live textures with a reference
  uint64_t unreferenced_count = 0;  // live textures without one (waiting in the texture pool)
  uint64_t texture_bytes = 0;
  uint64_t referenced_bytes = 0;
  uint64_t unreferenced_bytes = 0;
  uint64_t pool_count = 0;  // the texture pool's figures, 0 without a pool
  uint64_t pool_bytes = 0;
  uint64_t delete_queue_size = 0;
  uint64_t delete_queue_max_age = 0;  // frames, among items not ahead of the current frame
};

}  // namespace kavo::system
