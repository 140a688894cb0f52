#pragma once
// Native GL textures made from a texture description: immutable storage of the description's pixel
// format, size and mip count, filled with its initial data when it carries any. The building block of
// the backend's texture functions.
#include <cstdint>

#include "system/gpu/texture_desc.h"

namespace kavo::system {

// The GL texture name, or 0 with a logged error (no context on this thread, a size <= 0, an unknown
// format or type, or initial data shorter than the level-0 image).
uint32_t create_native_texture_backend(const texture_desc& desc);

// On a thread without a context the deletion is queued for the main thread.
void release_native_texture_backend(uint32_t name);

}  // namespace kavo::system
