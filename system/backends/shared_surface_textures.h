#pragma once
// Textures paired with a shared-memory surface. There is no zero-copy on Linux: the texture is an
// ordinary GL texture, refreshed from the surface when the surface's sequence number moved, and
// published into it after rendering. The sequence number keeps a reader from seeing half of one image
// and half of the next.
//
// Both run every frame on the main thread, so neither allocates per call nor waits for the GPU:
// - refresh uploads straight from the mapping and checks the sequence number around the upload; only
//   when a writer tore that copy does it snapshot the image into a staging buffer kept with the
//   texture and upload that instead;
// - publish reads the texture back into one of two pack buffers kept with the texture and lands the
//   image in the surface (copy, sequence bump) once the work's fence has signalled: at the completion
//   of the frame it was issued in, or at the texture's next refresh or publish, whichever comes first.
#include <array>
#include <cstdint>
#include <memory>

#include "core/fbstring.h"
#include "system/gpu/texture_desc.h"

namespace kavo::system {

struct gpu_sync_point;
struct shared_surface;
struct texture_data;

struct surface_transfer_state {
  struct pack_buffer {
    uint32_t name = 0;
    uint8_t* mapped = nullptr;  // persistent, coherent read mapping
    std::shared_ptr<gpu_sync_point> point;  // the read-back's; set while it waits to land
    uint64_t order = 0;  // issue order, so images land oldest first
  };
  std::array<pack_buffer, 2> packs;
  uint64_t issued = 0;
  fbvector<uint8_t> staging;  // refresh's snapshot, sized once
};

// The formats for which the backend makes a surface of its own: R16, RG16, RGBA8, RGB10A2, RGBA16F and
// RGBA32F. A surface the caller supplies is wrapped whatever its format.
bool is_shared_surface_format(uint32_t pixel_format);
// The surface can back a texture of this description: a 2D texture of the same size and format.
bool surface_matches(const shared_surface* surface, const texture_desc& desc);

// On a thread with a context. True when a newer image was copied into the texture; false when the
// surface did not change, a writer is in the middle of an image, or with a logged error.
bool refresh_texture_from_surface_backend(texture_data* slot);
// On a thread with a context: the texture's current image is read back to land in the surface a frame
// later. False when both pack buffers still wait for the GPU (this image is skipped) or with a logged
// error.
bool publish_texture_to_surface_backend(texture_data* slot);
// On a thread with a context: the finished read-backs land in the surface, oldest first; never waits.
// True when an image landed.
bool land_surface_publishes_backend(texture_data* slot);
// Frees the pack buffers (any thread; without a context the deletion goes to the main thread).
void release_surface_transfer_backend(texture_data* slot);

}  // namespace kavo::system
