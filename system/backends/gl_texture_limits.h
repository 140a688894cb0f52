#pragma once
// The largest textures the current context's device takes, for callers that must refuse a size
// before they ask for the storage.
#include <cstdint>

namespace kavo::system {

struct gl_texture_limits {
  int32_t max_2d = 0;  // GL_MAX_TEXTURE_SIZE, per side
  int32_t max_3d = 0;  // GL_MAX_3D_TEXTURE_SIZE, per side
};

// Zeros (logged) on a thread without a context.
gl_texture_limits read_gl_texture_limits();

}  // namespace kavo::system
