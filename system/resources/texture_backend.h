#pragma once
// The backend operations on which the resource system's texture bookkeeping rests: making, reusing,
// filling, checking and freeing a slot's native objects. The GL backend supplies them
// (gl_texture_backend()); a test can hand the resource system others, so that reference counting,
// pooling and the deferred queue run without a GPU. Every other texture operation of the backend
// (views, mipmaps, clones, buffer copies, surfaces) is called directly.
#include <functional>

#include "system/gpu/texture_desc.h"

namespace kavo::system {

struct texture_data;

struct texture_backend {
  std::function<void(texture_data*, unsigned slot_index)> create;
  std::function<bool(const texture_data*, const texture_desc& new_desc, int buffer)> can_reuse;
  std::function<void(texture_data*, const texture_desc&)> update;
  std::function<bool(const texture_data*)> is_valid;
  std::function<uint32_t(const texture_data*)> handle;  // the current buffer's native texture, 0 for none
  std::function<void(texture_data*)> release_resources;
  std::function<void(texture_data*)> release_all;  // the shutdown form
};

// The GL backend's functions (system/backends/gl_textures.h).
texture_backend gl_texture_backend();

}  // namespace kavo::system
