#pragma once
// The description of a texture, passed by value; the texture's slot keeps a full copy. The default
// size is 0 x 0: a description must set its size before it describes a texture.
#include <cstdint>

#include "system/gpu/resource_id.h"
#include "system/range.h"

namespace kavo::system {

// A shared-memory surface shared with other processes (system/surfaces/shared_surface.h); null for none.
struct shared_surface;

enum texture_flags : uint32_t {
  texture_flag_pooled = 1u << 0,  // belongs to the texture pool and returns there on its last release
};

struct texture_desc {
  uint32_t type = 0;  // 0 = 2D, 1 = 3D
  bool render_target = false;
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 1;  // below 2 counts as 1
  int32_t num_mipmaps = 1;
  int32_t usage = 1;     // uploads accept only 1
  int32_t reserved = 0;  // only compared by update_texture: a change forces re-creation
  uint32_t pixel_format = texture::RGBA8;
  int32_t sample_count = 1;
  uint32_t min_filter = 1;  // 0 nearest, 1 linear, 2 nearest
  uint32_t mag_filter = 1;
  uint32_t wrap_u = 1;  // 0 repeat, 1 clamp to edge, 2 clamp to border colour, 3 mirrored repeat
  uint32_t wrap_v = 1;
  uint32_t wrap_w = 1;
  uint32_t max_anisotropy = 1;
  bool depth_stencil = false;
  float min_lod = 0.0f;
  float max_lod = 1000.0f;
  // Rows of width x bytes per pixel without padding, top row first, then the next slice of a 3D texture.
  range data;
  bool double_buffered = true;
  const char* label = "";  // null counts as ""
  uint32_t flags = 0;      // texture_flags
  shared_surface* iosurface = nullptr;
  bool create_iosurface = false;
};

}  // namespace kavo::system
