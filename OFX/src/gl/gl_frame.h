#pragma once
// What the OpenGL path hands through the processor interface, whose image arguments are pointers: a
// texture of the host's current context, and the per-render call in place of a command queue.
#include <cstdint>

// A clip's texture: its name and target in the host's context, and its size. Texel row 0 is the image's
// bottom row, as OpenFX images start there.
struct gl_texture_image {
  uint32_t texture = 0;
  uint32_t target = 0;
  int width = 0;
  int height = 0;
};

// One render's options that the processor's later steps read, on the completion thread too: they travel
// with each call, never as the processor's state, because renders of other instances run at once.
struct gl_render_call {
  bool texture_sharing = false;
};

// The frame_view pixels and the queue argument on the OpenGL path.
inline const float* as_frame_pixels(const gl_texture_image& image) { return reinterpret_cast<const float*>(&image); }
inline const gl_texture_image* as_texture_image(const float* pixels) {
  return reinterpret_cast<const gl_texture_image*>(pixels);
}
