#pragma once
// The container objects a render pass needs, per GL context: framebuffers and vertex arrays are not
// shared between contexts. Also the context's uniform ring, from which every pass's uniform blocks are
// bound (gl_uniform_ring.h).
#include <cstdint>

#include "system/backends/gl_uniform_ring.h"
#include "system/passes/render_pass_desc.h"

namespace kavo::system {

struct gl_render_pass_objects {
  uint32_t framebuffer = 0;
  uint32_t vertex_array = 0;
  gl_uniform_ring uniforms;
};

// The calling thread's context's objects, made on first use; null without a context.
gl_render_pass_objects* render_pass_objects();
// Deletes the calling thread's context's objects and forgets every other context's (render-system
// release; their contexts delete them with themselves).
void release_render_pass_objects();
// At a commit on the calling thread's context: fences the uniforms its passes wrote so far.
void mark_render_pass_uniforms();
// Forgets every entry without deleting anything (render-system start): contexts of an earlier run are
// gone, and a new context may come at an old one's address.
void forget_render_pass_objects();

// Drawing state every kind of pass sets the same way, on the calling thread's context.
// Blending into draw buffer 0: source alpha over (blend_alpha) or added (any other mode); off when
// `blend` is false.
void apply_pass_blend(bool blend, uint32_t blend_mode);
// Leaves the framebuffer without attachments, so it keeps no texture alive past the pass.
void detach_pass_framebuffer(uint32_t framebuffer);
// Clears the whole of level 0 of a 2D colour texture of a float or normalised format to `rgba`, through
// the calling thread's context's pass framebuffer (scissor test off, every channel written). On llvmpipe
// glClearTexImage fills the texture on the CPU at the call, while a framebuffer clear goes into the
// context's batched work like a draw. False without a context or when the texture cannot be attached.
bool clear_colour_texture(uint32_t texture, const float (&rgba)[4]);

}  // namespace kavo::system
