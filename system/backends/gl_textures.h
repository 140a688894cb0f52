#pragma once
// The texture side of the GL backend: a slot's description becomes GL textures (two for a plain
// double-buffered texture, one otherwise), an optional depth-stencil companion and a sampler; pixel
// data is written into the current buffer; the objects are freed again. A texture paired with a
// shared-memory surface (an image shared with other processes) is an ordinary texture filled from the
// surface.
//
// Called by the resource system with the slot after it resolved the handle; no lock of its own. Every
// failure is logged and leaves null (0) names in the slot; nothing throws.
#include "system/gpu/texture_desc.h"

namespace kavo::system {

struct texture_data;

void create_texture_backend(texture_data* slot, unsigned slot_index);
// The new description wraps no surface and the slot's buffer `buffer` exists.
bool can_reuse_texture_backend(const texture_data* slot, const texture_desc& new_desc, int buffer);
// Writes the description's data into the current buffer (refused with a log line when it is shorter
// than the image).
void update_texture_backend(texture_data* slot, const texture_desc& desc);
uint32_t get_texture_handle_backend(const texture_data* slot);
bool is_texture_valid_backend(const texture_data* slot);
void release_texture_resources_backend(texture_data* slot);
// Shutdown: only the owned buffer textures; the companion, sampler and surface are left alone.
void release_all_textures_backend(texture_data* slot);

}  // namespace kavo::system
