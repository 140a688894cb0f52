#pragma once
// Compute buffers and dispatch groups by generational handle, and the dispatch of kernels of a compute
// state (shader_resources.h) into a group. The GL objects are made and used by the backend
// (system/backends/gl_compute.h), called with the resolved slots.
//
// One instance, published in `ptr` by the GPU system's start-up. Any thread may use buffers; a group
// belongs to the thread that owns its command buffer (the main thread for the frame's and for a group
// of its own), one thread at a time. A group's completion runs on the completion watcher's thread,
// calls `done` there and gives the group back through the deferred queue.
#include <cstdint>
#include <functional>

#include "system/compute/compute_types.h"
#include "system/gpu/handle_pool.h"

namespace kavo::system {

class compute_resources {
 public:
  static compute_resources* ptr;

  compute_resources() = default;
  compute_resources(const compute_resources&) = delete;
  compute_resources& operator=(const compute_resources&) = delete;

  // 0 when the backend made no buffer or every slot is live (the buffer made is freed then).
  compute_buffer new_compute_buffer(const compute_buffer_desc& desc);
  // False (logged) for a stale handle or a range outside the buffer.
  bool read_compute_buffer(compute_buffer b, void* dst, size_t size, size_t offset = 0);
  bool write_compute_buffer(compute_buffer b, const void* src, size_t size, size_t offset = 0);
  bool clear_compute_buffer(compute_buffer b);
  // Without compute, from the CPU copy when it has bytes (within its size); otherwise from the buffer.
  bool read_compute_buffer_or_cpu(compute_buffer b, void* dst, size_t size, range cpu_copy, size_t offset = 0);
  uint64_t compute_buffer_length(compute_buffer b);
  compute_buffer_data* resolve(compute_buffer b) { return m_buffers.get(b.id); }
  void release(compute_buffer b, int frames = -1, const char* label = nullptr);
  // Shutdown: frees the GL buffer of every live slot.
  void release_all_compute_buffers();
  uint32_t live_compute_buffers() const { return m_buffers.live_count(); }

  // A group with its command buffer chosen (the frame's, the caller's or a new one); 0 when every slot
  // is live. A group that found no command buffer is returned failed, so its commit reports it.
  compute_dispatch_group new_compute_group(const compute_dispatch_group_desc& desc);
  compute_dispatch_group_data* get_compute_group_data(compute_dispatch_group g) { return m_groups.get(g.id); }
  // Encodes one dispatch into the group; a dispatch that cannot run marks the group failed instead.
  void dispatch_compute(compute c, const compute_dispatch_desc& desc);
  // Ends the group: `done` runs once its command buffer completes (at once, on this thread, when the
  // group has none). Commits the group's command buffer unless it is the frame's.
  void commit_compute(compute_dispatch_group g, std::function<void(compute_dispatch_group)> done);
  void release(compute_dispatch_group g);
  void enqueue_release(compute_dispatch_group g);
  uint32_t live_compute_groups() const { return m_groups.live_count(); }

 private:
  pool<compute_buffer_data, compute_buffer::capacity> m_buffers;
  pool<compute_dispatch_group_data, compute_dispatch_group::capacity> m_groups;
};

// Compute dispatch queries.
bool is_compute_available();
inline bool compute_supports_half_texture() { return true; }
inline bool compute_supports_rgba10_texture() { return true; }
// GL has no group barriers of its own between dispatches of one group: each dispatch ends with a
// memory barrier.
inline void compute_sync(compute_dispatch_group) {}
inline void compute_sync() {}
inline void buffer_update_barrier() {}
// The backend's answers for kernel `kernel` of `c` (64 and 512 where no linked kernel can be asked).
int32_t max_threads_per_threadgroup_x(compute c, int kernel);
int32_t max_total_threads_per_threadgroup(compute c, int kernel);
struct compute_threads {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t z = 0;
  friend bool operator==(const compute_threads&, const compute_threads&) = default;
};
// The kernel's local size as its source declares it; (0, 0, 0) for 0, a stale handle, a kernel above 7
// (a compute state keeps eight), a kernel without a program, or a thread without a GL context.
compute_threads get_compute_threads_per_threadgroup(compute c, int kernel);

}  // namespace kavo::system
