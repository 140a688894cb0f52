#pragma once
// Slot records of the resource system's GPU buffers and fences.
#include <cstdint>

#include "system/gpu/resource_id.h"

namespace kavo::system {

struct gfx_buffer_desc {
  uint64_t size = 0;
  uint32_t mode = 1;  // recorded as requested; the GL backend makes every buffer the same way
};

// A GPU buffer: a GL buffer with persistent, coherent mapping, so the CPU reads and writes `contents`
// directly (the caller keeps the GPU off the bytes it touches).
struct gfx_buffer_data {
  uint32_t native = 0;  // GL buffer name
  void* contents = nullptr;
  uint64_t size = 0;
  uint32_t mode = 1;
};

// What the backend makes before a slot is taken, handed to the slot once it exists.
struct gfx_buffer_backend_create_state {
  uint32_t native = 0;
  void* contents = nullptr;
};

// A fence has no native object here: completion is tracked by command buffers.
struct fence_data {};

}  // namespace kavo::system
