#pragma once
// One process-wide callback told about texture and memory allocations, and an enumeration of the live
// textures, for diagnostics. The callback runs on the thread that reports the allocation.
#include <cstdint>
#include <functional>

#include "system/gpu/texture_desc.h"

namespace kavo::system {

struct texture_data;

struct stats_event {
  enum kind_value : uint32_t { texture_allocation = 1, memory_allocation = 2 };
  uint32_t kind = texture_allocation;
  texture_desc desc;   // the texture's description (kind 1), a default one (kind 2)
  uint64_t bytes = 0;  // 0 (kind 1), the allocated bytes (kind 2)
};

namespace statistics {

// Replaces the callback; an empty function removes it.
void set_callback(std::function<void(const stats_event&)> callback);
void on_texture_allocation(const texture_desc& desc);
void on_memory_allocation(size_t bytes);
// Calls `visit` for every live texture in ascending slot order, outside any lock: a texture may be
// released meanwhile, so a visitor reads what it needs and does not keep the slot.
void enum_textures(const std::function<void(texture_data*, texture)>& visit);

}  // namespace statistics
}  // namespace kavo::system
