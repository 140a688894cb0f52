#pragma once
// The records of compute work: compute buffers (storage that kernels read and write, mapped for the
// CPU), dispatch groups (dispatches recorded into one command buffer, committed together, with one
// completion) and the request of one dispatch.
#include <cstdint>
#include <functional>

#include "core/fbstring.h"
#include "system/gpu/resource_id.h"
#include "system/range.h"

namespace kavo::system {

struct gl_command_buffer;

struct compute_buffer_desc {
  uint64_t size = 0;  // used when `data` is empty
  range data;         // initial contents; when set, the buffer has exactly its size
};

// A GL shader storage buffer with persistent, coherent mapping: the CPU copies in and out directly.
struct compute_buffer_data {
  uint32_t native = 0;  // GL buffer name
  void* contents = nullptr;
  uint64_t length = 0;
};

struct compute_dispatch_group_desc {
  static constexpr int max_textures = 16;
  uint32_t textures[max_textures] = {};  // texture handles; the list ends at the first 0
  bool use_frame_command_buffer = false;
  bool single_encoder = false;  // kept for callers' sake: GL encodes every dispatch the same way
  gl_command_buffer* command_buffer = nullptr;  // null: a new one of the main queue
};

struct compute_dispatch_group_data {
  gl_command_buffer* command_buffer = nullptr;
  bool owns_command_buffer = false;  // made for the group, so its commit is the group's
  bool single_encoder = false;
  uint32_t textures[compute_dispatch_group_desc::max_textures] = {};
  double gpu_time_ms = 0.0;
  // Incremented atomically (std::atomic_ref) by every encoded dispatch.
  uint32_t dispatches[2] = {0, 0};
  bool failed = false;
  fbstring error;
  std::function<void(compute_dispatch_group)> done;
};

struct compute_dispatch_desc {
  static constexpr int max_bindings = 16;
  // A texture reference's low 24 bits index the group's `textures` table.
  static constexpr uint32_t reference_index_mask = 0xFFFFFFu;

  compute_dispatch_group group;
  int32_t kernel = 0;                          // 0 to 31
  uint32_t textures[max_bindings] = {};        // references into the group's table; 0 ends the list
  uint32_t buffers[max_bindings] = {};         // compute-buffer handles; 0 ends the list
  uint64_t threadgroup_memory[max_bindings] = {};  // GLSL declares shared memory itself: not used on GL
  uint32_t groups[3] = {1, 1, 1};              // work groups x, y, z
  uint32_t threads[3] = {1, 1, 1};             // GLSL fixes the local size in the source: not used on GL
};

}  // namespace kavo::system
