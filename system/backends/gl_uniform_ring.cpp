#include "system/backends/gl_uniform_ring.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "core/log/logger.h"

namespace kavo::system {
namespace {

constexpr GLbitfield mapping_bits = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;

uint64_t align_up(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

void drop_marks(gl_uniform_ring& ring) {
  for (const gl_uniform_ring::mark& mark : ring.marks) glDeleteSync(static_cast<GLsync>(mark.fence));
  ring.marks.clear();
}

// A fresh ring of `capacity` bytes; the old buffer goes at once, as GL keeps storage that draws in
// flight still read.
bool make_ring(gl_uniform_ring& ring, uint64_t capacity) {
  if (ring.buffer == 0) {
    GLint alignment = 0;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
    ring.alignment = alignment > 0 ? static_cast<uint64_t>(alignment) : 256u;
  }
  release_uniform_ring(ring);
  GLuint name = 0;
  glCreateBuffers(1, &name);
  glNamedBufferStorage(name, static_cast<GLsizeiptr>(capacity), nullptr, mapping_bits);
  void* mapped = name != 0 ? glMapNamedBufferRange(name, 0, static_cast<GLsizeiptr>(capacity), mapping_bits) : nullptr;
  if (mapped == nullptr) {
    kavo::core::log()->error("gl_uniform_ring: no mapped buffer of {} bytes", capacity);
    if (name != 0) glDeleteBuffers(1, &name);
    return false;
  }
  glObjectLabel(GL_BUFFER, name, -1, "uniform_ring");
  ring.buffer = name;
  ring.mapped = static_cast<uint8_t*>(mapped);
  ring.capacity = capacity;
  ring.head = 0;
  ring.reusable = 0;
  ring.marked = 0;
  return true;
}

// Moves `reusable` past every fence that has signalled, without waiting.
void retire_signalled(gl_uniform_ring& ring) {
  size_t done = 0;
  for (const gl_uniform_ring::mark& mark : ring.marks) {
    const GLenum result = glClientWaitSync(static_cast<GLsync>(mark.fence), 0, 0);
    if (result != GL_ALREADY_SIGNALED && result != GL_CONDITION_SATISFIED && result != GL_WAIT_FAILED) break;
    glDeleteSync(static_cast<GLsync>(mark.fence));
    ring.reusable = mark.end;
    ++done;
  }
  ring.marks.erase(ring.marks.begin(), ring.marks.begin() + static_cast<std::ptrdiff_t>(done));
}

// The ring position for `bytes`, skipping the tail when the block would straddle the end.
uint64_t place(const gl_uniform_ring& ring, uint64_t bytes) {
  uint64_t at = align_up(ring.head, ring.alignment);
  if (at % ring.capacity + bytes > ring.capacity) at = align_up(at, ring.capacity);
  return at;
}

}  // namespace

bool bind_uniform_block(gl_uniform_ring& ring, uint32_t index, const void* data, uint64_t size) {
  if (data == nullptr || size == 0) return false;
  if (ring.buffer == 0 && !make_ring(ring, std::max(ring.first_capacity, align_up(size, 256)))) {
    return false;
  }
  uint64_t at = place(ring, size);
  // The bytes still read by work in flight end where the oldest unfinished fence began.
  if (at + size > ring.reusable + ring.capacity) retire_signalled(ring);
  if (at + size > ring.reusable + ring.capacity) {
    // More uniforms in flight than the ring holds: a larger one, never a wait.
    const uint64_t grown = std::max(ring.capacity * 2, align_up(size, 256));
    kavo::core::log()->debug("gl_uniform_ring: {} bytes in flight; the ring grows to {} bytes",
                             ring.head - ring.reusable, grown);
    if (!make_ring(ring, grown)) return false;
    at = place(ring, size);
  }
  const uint64_t offset = at % ring.capacity;
  std::copy_n(static_cast<const uint8_t*>(data), size, ring.mapped + offset);
  ring.head = at + size;
  glBindBufferRange(GL_UNIFORM_BUFFER, index, ring.buffer, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size));
  return true;
}

void mark_uniform_ring(gl_uniform_ring& ring) {
  if (ring.buffer == 0 || ring.head == ring.marked) return;
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (fence == nullptr) return;  // the next fence covers these bytes as well
  ring.marks.push_back({ring.head, fence});
  ring.marked = ring.head;
}

void release_uniform_ring(gl_uniform_ring& ring) {
  drop_marks(ring);
  if (ring.buffer != 0) {
    GLuint name = ring.buffer;
    glDeleteBuffers(1, &name);  // also ends the mapping
  }
  ring.buffer = 0;
  ring.mapped = nullptr;
  ring.capacity = 0;
  ring.head = ring.reusable = ring.marked = 0;
}

}  // namespace kavo::system
