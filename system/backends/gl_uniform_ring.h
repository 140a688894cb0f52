#pragma once
// The uniform blocks of render passes, written into one persistently mapped buffer per context and bound
// by range. The buffer is used as a ring: each commit on the context fences what was written so far,
// and a region is written again only after its fence has signalled, so a draw in flight keeps the bytes
// it was encoded with and no pass allocates. When a frame writes more than the ring holds beyond what
// is still in flight, the ring is replaced by one twice the size (GL keeps the old storage until the
// draws that read it are done).
//
// The calling thread's context's own ring; no lock.
#include <cstdint>

#include "core/fbstring.h"

namespace kavo::system {

struct gl_uniform_ring {
  static constexpr uint64_t initial_capacity = 1u << 20;

  struct mark {
    uint64_t end = 0;  // ring position written up to before the fence
    void* fence = nullptr;  // GLsync
  };

  uint64_t first_capacity = initial_capacity;  // of the first buffer
  uint32_t buffer = 0;
  uint8_t* mapped = nullptr;
  uint64_t capacity = 0;
  uint64_t alignment = 256;  // GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT
  uint64_t head = 0;         // positions grow without wrapping; the offset is head % capacity
  uint64_t reusable = 0;     // positions below this the GPU has finished reading
  uint64_t marked = 0;       // the position the newest fence covers
  fbvector<mark> marks;      // oldest first
};

// Copies `size` bytes into the ring and binds them at uniform block binding `index`; false (logged)
// when no ring buffer can be made.
bool bind_uniform_block(gl_uniform_ring& ring, uint32_t index, const void* data, uint64_t size);
// At a commit on the ring's context: fences what the ring holds so far.
void mark_uniform_ring(gl_uniform_ring& ring);
// Deletes the buffer and the fences (a context is current).
void release_uniform_ring(gl_uniform_ring& ring);

}  // namespace kavo::system
