#pragma once
// Textures paired with a shared-memory surface. There is no zero-copy on Linux: the texture is an
// ordinary GL texture, refreshed from the surface when the surface's sequence number moved, and
// published into the surface after rendering (pack buffer, fence, copy, sequence bump). The sequence
// number keeps a reader from seeing half of one image and half of the next.
#include <cstdint>

#include "system/gpu/texture_desc.h"

namespace kavo::system {

struct shared_surface;
struct texture_data;

// The formats for which the backend makes a surface of its own: R16, RG16, RGBA8, RGB10A2, RGBA16F and
// RGBA32F. A surface the caller supplies is wrapped whatever its format.
bool is_shared_surface_format(uint32_t pixel_format);
// The surface can back a texture of this description: a 2D texture of the same size and format.
bool surface_matches(const shared_surface* surface, const texture_desc& desc);

// On a thread with a context. True when a newer image was copied into the texture; false when the
// surface did not change, or with a logged error.
bool refresh_texture_from_surface_backend(texture_data* slot);
// On a thread with a context: the texture's current image into its surface, waiting for the GPU.
bool publish_texture_to_surface_backend(texture_data* slot);

}  // namespace kavo::system
