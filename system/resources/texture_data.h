#pragma once
// The texture slot record of the resource system: the description a texture was made from, its byte
// size, the backend's native objects and the reference count. The resource system resolves a handle to
// its slot under the texture-slot mutex; everything else in the record belongs to the holders of a
// reference (the backend works on it without a lock).
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/fbstring.h"
#include "system/gpu/resource_id.h"
#include "system/gpu/texture_desc.h"

namespace kavo::system {

struct gpu_sync_point;
struct surface_transfer_state;

// The GL backend's objects: GL names, 0 for none. A single-buffered texture names the same texture in
// both buffers, so code that reads the current buffer never needs to know how many there are.
struct texture_native {
  uint32_t buffer[2] = {0, 0};
  uint32_t depth_stencil = 0;
  uint32_t sampler = 0;
};

struct texture_data {
  // A copy of the description the texture was made or last re-created from. Its `data` range is
  // cleared once the backend consumed it (the caller's bytes do not outlive the call), and its `label`
  // points at `label_text`, so a copy handed out later never points at freed memory.
  texture_desc desc;
  uint64_t byte_size = 0;
  texture_native native;
  bool owns_native = true;  // the buffer textures were made for this slot and go with it
  texture linked;           // released together with this one (a mip view's parent)
  uint32_t current_buffer = 0;
  uint64_t last_release_frame = 0;  // frame counter when the texture last went into the texture pool
  std::atomic<int32_t> ref_count{1};
  uint8_t generation = first_generation;  // under the texture-slot mutex
  fbstring label_text;
  uint64_t surface_sequence = 0;  // a surface texture: the surface's sequence number last copied in
  // A surface texture's kept pack buffers and staging (system/backends/shared_surface_textures.h).
  std::shared_ptr<surface_transfer_state> surface_transfer;
  // The sync point of the last GPU work that wrote the texture: a reader on another context waits for
  // it first (system/backends/gl_texture_writers.h). Kept by the backend under its own locks.
  std::shared_ptr<gpu_sync_point> writer;
};

// Back to the state of a newly taken slot (the generation is the caller's business).
void reset_texture_slot(texture_data& slot);
// Copies `desc` into the slot with its label kept in the slot.
void store_texture_desc(texture_data& slot, const texture_desc& desc);

}  // namespace kavo::system
