#pragma once
// Compute on GL: shader storage buffers with persistent, coherent mapping for compute buffers, and
// dispatch groups recorded into a gl_command_buffer. A dispatch binds its storage buffers, textures,
// storage images and samplers by the kernel's binding table (or by position without one), runs
// glDispatchCompute and ends with a memory barrier, so later passes, dispatches and (after the
// command buffer's fence) CPU reads see what it wrote.
//
// Encoding happens on the thread that owns the group's command buffer, with its context current.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "system/compute/compute_types.h"
#include "system/shaders/shader_desc.h"

namespace kavo::system {

class resource_system;

// On a thread with a context; false with a logged error otherwise, for 0 bytes or without memory.
bool create_compute_buffer_backend(compute_buffer_data* slot, const compute_buffer_desc& desc);
// False with a logged error when offset + size passes the buffer's length.
bool read_compute_buffer_backend(compute_buffer_data* slot, void* dst, size_t size, size_t offset);
bool write_compute_buffer_backend(compute_buffer_data* slot, const void* src, size_t size, size_t offset);
bool clear_compute_buffer_backend(compute_buffer_data* slot);
// On a thread without a context the deletion is queued for the main thread.
void release_all_compute_buffers_backend(compute_buffer_data* slot);

// Chooses the group's command buffer; false (the group's error text set) when there is none to use.
bool create_compute_group_backend(compute_dispatch_group_data* group, const compute_dispatch_group_desc& desc);
// Encodes one dispatch of `kernel_desc`'s kernel; false with `error` set when it cannot be encoded.
// `buffer_of` resolves a compute-buffer handle (null for a stale one).
bool dispatch_compute_backend(resource_system* resources, compute_data* state, compute_dispatch_group_data* group,
                              const compute_dispatch_desc& desc, const glsl_program_desc* kernel_desc,
                              const std::function<compute_buffer_data*(compute_buffer)>& buffer_of, fbstring& error);
// Files `done` for the group's completion and commits the group's own command buffer. False when the
// group has no command buffer to complete (nothing was filed).
bool commit_compute_backend(compute_dispatch_group handle, compute_dispatch_group_data* group,
                            std::function<void(compute_dispatch_group)> done);

int32_t max_threads_per_threadgroup_x_backend(const compute_data* state, int kernel, bool query);
int32_t max_total_threads_per_threadgroup_backend(const compute_data* state, int kernel, bool query);
// The linked kernel's local size; false without a pipeline or a context.
bool compute_local_size_backend(const compute_data* state, int kernel, uint32_t (&size)[3]);

}  // namespace kavo::system
