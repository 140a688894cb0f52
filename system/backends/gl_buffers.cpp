/*
 * Creates GL buffers that stay mapped for their whole life, so reads and writes are plain memory
 * copies that need no GL call and no context. Creation fills a create state on a thread with a
 * context, and init_gfx_buffer_backend then moves it into the slot. Release needs a context again,
 * so delete_gl_buffer sends the deletion to the main thread when the calling thread has none.
 */
#include "system/backends/gl_buffers.h"

#include <epoxy/gl.h>

#include <cstring>

#include "core/log/logger.h"
#include "core/threads/main_thread.h"
#include "system/backends/gl_thread_context.h"
#include "system/tasks/task_manager.h"

namespace kavo::system {
namespace {

bool within(const gfx_buffer_data* slot, size_t size, size_t offset, const char* where) {
  // The size is compared with the room left, not added to the offset, because that sum could wrap
  // around. For a buffer of 256 bytes, 64 bytes at offset 200 are refused, as only 56 remain. The
  // offset is tested first so the subtraction cannot go below zero.
  if (slot->contents != nullptr && offset <= slot->size && size <= slot->size - offset) return true;
  kavo::core::log()->error("{}: {} bytes at {} do not fit a buffer of {}", where, size, offset, slot->size);
  return false;
}

}  // namespace

bool create_gfx_buffer_backend(gfx_buffer_backend_create_state* out, const gfx_buffer_desc& desc) {
  if (out == nullptr || !gl_require_context("gl_buffers::create_gfx_buffer_backend")) return false;
  if (desc.size == 0) {
    kavo::core::log()->error("gl_buffers::create_gfx_buffer_backend: a buffer of 0 bytes");
    return false;
  }
  GLuint name = 0;
  glCreateBuffers(1, &name);
  const auto bytes = static_cast<GLsizeiptr>(desc.size);
  // The storage is immutable, so the size is final, and it must be created with the same access
  // bits the mapping asks for or the map call fails.
  glNamedBufferStorage(name, bytes, nullptr, persistent_mapping_bits());
  void* contents = glMapNamedBufferRange(name, 0, bytes, persistent_mapping_bits());
  if (name == 0 || contents == nullptr) {
    kavo::core::log()->error("gl_buffers::create_gfx_buffer_backend: no mapped buffer of {} bytes", desc.size);
    // The name may exist although the mapping failed, so it is deleted here and `out` stays
    // untouched.
    if (name != 0) glDeleteBuffers(1, &name);
    return false;
  }
  out->native = name;
  out->contents = contents;
  return true;
}

void init_gfx_buffer_backend(gfx_buffer_data* slot, gfx_buffer_backend_create_state* state) {
  if (slot == nullptr || state == nullptr) return;
  slot->native = state->native;
  slot->contents = state->contents;
}

bool write_gfx_buffer_backend(gfx_buffer_data* slot, const void* src, size_t size, size_t offset) {
  if (slot == nullptr || src == nullptr || !within(slot, size, offset, "gl_buffers::write_gfx_buffer_backend")) {
    return false;
  }
  std::memcpy(static_cast<uint8_t*>(slot->contents) + offset, src, size);
  return true;
}

bool read_gfx_buffer_backend(gfx_buffer_data* slot, void* dst, size_t size, size_t offset) {
  if (slot == nullptr || dst == nullptr || !within(slot, size, offset, "gl_buffers::read_gfx_buffer_backend")) {
    return false;
  }
  std::memcpy(dst, static_cast<const uint8_t*>(slot->contents) + offset, size);
  return true;
}

void release_gfx_buffer_backend(gfx_buffer_data* slot) {
  if (slot == nullptr) return;
  delete_gl_buffer(slot->native, "gl_buffers::release_gfx_buffer_backend");
  // The slot is cleared at once, even if the deletion is still queued; the queued task carries its
  // own copy of the name. A second release then finds name 0 and does nothing.
  slot->native = 0;
  slot->contents = nullptr;
}

uint32_t persistent_mapping_bits() {
  return GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
}

void delete_gl_buffer(uint32_t name, const char* releaser) {
  if (name == 0) return;
  if (gl_current_context() != nullptr) {
    GLuint buffer = name;
    glDeleteBuffers(1, &buffer);  // also ends the mapping
    return;
  }
  // The main thread is the last resort. Queueing from here would bring the same call back to the
  // same thread without a context, so it stops with an error.
  if (kavo::core::utils::is_main_thread()) {
    kavo::core::log()->error("{}: no GL context on the main thread", releaser);
    return;
  }
  // The task keeps `releaser` as a bare pointer, so callers must pass text that outlives it, such
  // as a string literal.
  auto release = [name, releaser] { delete_gl_buffer(name, releaser); };
  if (task_manager_runs()) {
    task_manager::ptr->enqueue_main_thread(releaser, release);
  } else {
    kavo::core::utils::run_in_main_thread(release);
  }
}

}  // namespace kavo::system
