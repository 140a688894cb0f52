#pragma once
// Texture operations of the GL backend beyond making and freeing: views of one mip level, mipmap
// generation, texture-to-texture copies and copies from a GPU buffer into a texture within the frame.
// Work "encoded into the frame" is GL issued on the thread that draws the frame (the owner of the
// render system's command buffer); the command buffer's completion tells when it is done.
#include <functional>

#include "system/gpu/resource_id.h"

namespace kavo::system {

class resource_system;
struct gl_command_buffer;
struct texture_data;

// A texture that shows level `level` of the parent's current buffer and holds a reference to the
// parent. 0 with a logged error for a level outside the parent's mip levels.
texture new_texture_mip_view_backend(resource_system* resources, texture parent, texture_data* parent_slot, int level);
// Into the current frame, on the drawing thread; outside a frame nothing happens.
void generate_mipmaps_backend(texture_data* slot);
// Buffer 0 of the slot, into the given command buffer (on its owning thread).
void generate_mipmap_backend(texture_data* slot, gl_command_buffer* command_buffer);
// Level 0, slice 0 of the source's current image into the destination's current buffer. Refused with
// a log line when the destination is smaller or of another format. Inside a frame `done` runs when the
// frame completes (on the completion thread); after the frame's commit, at the next frame's completion
// (on the main thread); outside a frame the call waits for the copy and runs `done` before it returns.
// `done` is dropped while the task manager does not run.
void clone_texture_backend(texture_data* src, texture_data* dst, std::function<void()> done);
// The buffer's first width x height x bytes-per-pixel bytes (tight rows) into the texture's current
// buffer, within the frame. Refused with a log line when the buffer is smaller than that.
void update_texture_async_backend(resource_system* resources, texture t, gfx_buffer source,
                                  std::function<void()> done, void* command_buffer);

}  // namespace kavo::system
