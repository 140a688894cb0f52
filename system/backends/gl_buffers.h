#pragma once
// The native side of GPU buffers: GL buffers with persistent, coherent read/write mapping, so the CPU
// copies in and out directly. The caller keeps the GPU off the bytes it touches.
#include <cstddef>

#include "system/resources/gfx_buffer_data.h"

namespace kavo::system {

// On a thread with a context; false with a logged error otherwise or for size 0.
bool create_gfx_buffer_backend(gfx_buffer_backend_create_state* out, const gfx_buffer_desc& desc);
void init_gfx_buffer_backend(gfx_buffer_data* slot, gfx_buffer_backend_create_state* state);
// False with a logged error when offset + size passes the buffer's end.
bool write_gfx_buffer_backend(gfx_buffer_data* slot, const void* src, size_t size, size_t offset);
bool read_gfx_buffer_backend(gfx_buffer_data* slot, void* dst, size_t size, size_t offset);
// On a thread without a context the deletion is queued for the main thread.
void release_gfx_buffer_backend(gfx_buffer_data* slot);

// The storage and mapping flags of every buffer the CPU reads and writes through its mapping.
uint32_t persistent_mapping_bits();
// Deletes the GL buffer `name` (0: nothing) here when this thread has a context, else on the main
// thread; `releaser` names the caller in the task's name and in the error of a main thread without one.
void delete_gl_buffer(uint32_t name, const char* releaser);

}  // namespace kavo::system
