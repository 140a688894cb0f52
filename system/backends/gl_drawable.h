#pragma once
// A window's offscreen drawable. Everything renders with row 0 at the top (the clip control of every
// context), which is the wrong way up for a window's default framebuffer alone; so each window draws
// into this texture and presents it with a blit that reverses the y range. The drawable also serves
// screenshots, top row first.
#include <cstdint>

#include "core/fbstring.h"
#include "system/gpu/resource_id.h"

namespace kavo::system {

struct gl_drawable {
  uint32_t texture = 0;      // GL texture name
  uint32_t framebuffer = 0;  // a container object: valid on the context that made it only
  int32_t width = 0;
  int32_t height = 0;
  uint32_t pixel_format = texture::BGRA8;
};

// On the window's context. False with a logged error (and an empty drawable) on failure.
bool create_drawable_backend(gl_drawable& drawable, int32_t width, int32_t height,
                             uint32_t pixel_format = texture::BGRA8);
void release_drawable_backend(gl_drawable& drawable);

// Blits the drawable into framebuffer 0 of the current context, scaled to the window's framebuffer
// size, y reversed. The caller swaps buffers afterwards.
bool present_drawable_backend(const gl_drawable& drawable, int32_t window_width, int32_t window_height);

// The drawable's pixels, top row first, in its own pixel format without row padding.
bool read_drawable_backend(const gl_drawable& drawable, fbvector<uint8_t>& pixels);

}  // namespace kavo::system
