#pragma once
// Encoding render passes on GL: the destination (and its depth-stencil companion) attached to the
// context's framebuffer with the pass's load actions, the cached pipeline, the uniform blocks, the
// vertex data from a vertex slot, the texture bindings and one draw. Encoding is issuing GL calls on
// the thread that owns the command buffer, with its context current; nothing here commits.
#include <functional>

#include "system/passes/render_pass_desc.h"

namespace kavo::system {

class render_system;

// Failures are logged and end the pass without drawing.
void render_pass_backend(render_system* renderer, const render_pass_desc& desc);
// Render-system start (main thread): every vertex slot into the ring, in order.
void render_init_backend(render_system* renderer);
// Render-system release (main thread, context current): vertex buffers, grid cache and pipelines go,
// the ring is emptied. Grid buffers stay for the life of the process.
void render_release_backend(render_system* renderer);
// Files `fn` under the render system's current command buffer; the caller holds the callbacks mutex.
void on_frame_complete_backend(render_system* renderer, std::function<void()> fn);

}  // namespace kavo::system
