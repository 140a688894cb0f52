#pragma once
// The vertex data of render passes: 1024 slots of vertex buffers (the full-screen quad; geometry passes
// put their vertices in the same slots), 1024 slots of point-grid buffers with a cache by grid size,
// and the ring of slot numbers not in use. A pass takes a slot and gives it back once the GPU can no
// longer read it, so a slot's bytes are rewritten only when no draw in flight reads them.
//
// Threads: the encoding thread takes slots and uses the buffers without a lock; only the ring is
// locked, because slots come back from the deferred queue or the GPU task thread.
#include <array>
#include <chrono>
#include <cstdint>
#include <unordered_map>

#include "core/fbstring.h"
#include "system/tasks/ring_buffer.h"

namespace kavo::system {

// A GL buffer with persistent, coherent write mapping (shared storage).
struct gl_vertex_buffer {
  uint32_t name = 0;
  void* contents = nullptr;
  uint64_t size = 0;
};

struct gl_vertex_state {
  static constexpr uint32_t slot_count = 1024;

  std::array<gl_vertex_buffer, slot_count> vertex_buffers{};
  std::array<gl_vertex_buffer, slot_count> grid_buffers{};
  ring_buffer<uint32_t, slot_count> vertex_slot_ring;
  std::unordered_map<uint32_t, uint32_t> grid_cache;  // (W << 16) | (H & 0xFFFF) -> slot
  fbvector<float> grid_points;                        // grown as needed, kept for the process

  bool memory_report_started = false;
  std::chrono::steady_clock::time_point last_memory_report{};
  double last_reported_allocated = 0.0;  // bytes
  bool one_off_logged = false;
};

gl_vertex_state& vertex_state();

// Null name on failure (logged). `bytes` may be null: the buffer is then left zeroed.
gl_vertex_buffer make_vertex_buffer(const void* bytes, uint64_t size, const char* label);
void release_vertex_buffer(gl_vertex_buffer& buffer);

// False when every slot is in use.
bool take_vertex_slot(uint32_t& slot);
void return_vertex_slot(uint32_t slot);
// return_vertex_slot through the deferred queue, once the GPU can no longer read the slot (no sooner
// than three frames later). Passes encoded into a command buffer of their own return slots this way as
// well: three frames outlast any such buffer in flight. Without a resource system the slot stays taken.
void return_vertex_slot_later(uint32_t slot);
uint32_t free_vertex_slots();

constexpr uint32_t grid_key(int32_t width, int32_t height) {
  return (static_cast<uint32_t>(width) << 16) | (static_cast<uint32_t>(height) & 0xFFFFu);
}

// One point per grid cell at its centre, in grid units; even rows left to right, odd rows right to
// left, so that a line strip through the points never jumps back across the grid.
void fill_point_grid(fbvector<float>& points, int32_t width, int32_t height);

// The quad's four (x, y, u, v) vertices in triangle-strip order, from the pass size.
std::array<float, 16> full_screen_quad(int32_t width, int32_t height);

}  // namespace kavo::system
