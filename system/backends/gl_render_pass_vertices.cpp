/*
 * Makes and frees the mapped GL buffers of render passes, hands out slot numbers and computes
 * point-grid and quad vertices. The slot functions share the single state behind vertex_state(). A
 * slot number leaves the ring through take_vertex_slot and comes back through return_vertex_slot,
 * called directly or from the resource system's deferred queue.
 */
#include "system/backends/gl_render_pass_vertices.h"

#include <epoxy/gl.h>

#include <cstring>
#include <mutex>

#include "core/log/logger.h"
#include "system/resources/resource_system.h"

namespace kavo::system {

// Built on the first call, which C++ guards against concurrent callers, and never replaced
// afterwards.
gl_vertex_state& vertex_state() {
  static gl_vertex_state state;
  return state;
}

gl_vertex_buffer make_vertex_buffer(const void* bytes, uint64_t size, const char* label) {
  gl_vertex_buffer buffer;
  if (size == 0) return buffer;
  GLuint name = 0;
  glCreateBuffers(1, &name);
  if (name == 0) {
    kavo::core::log()->error("gl_render_pass_vertices::make_vertex_buffer: glCreateBuffers failed");
    return buffer;
  }
  // Storage and mapping need the same persistent and coherent bits, or the map call fails.
  // Coherent means CPU writes reach the GPU without an explicit flush.
  const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
  glNamedBufferStorage(name, static_cast<GLsizeiptr>(size), bytes, flags);
  void* contents = glMapNamedBufferRange(name, 0, static_cast<GLsizeiptr>(size), flags);
  if (contents == nullptr) {
    kavo::core::log()->error("gl_render_pass_vertices::make_vertex_buffer: mapping {} bytes failed", size);
    // The returned struct still has name 0 here, so the caller could not free this buffer.
    glDeleteBuffers(1, &name);
    return buffer;
  }
  if (label != nullptr) glObjectLabel(GL_BUFFER, name, -1, label);
  buffer.name = name;
  buffer.contents = contents;
  buffer.size = size;
  return buffer;
}

void release_vertex_buffer(gl_vertex_buffer& buffer) {
  if (buffer.name != 0) {
    GLuint name = buffer.name;
    glUnmapNamedBuffer(name);
    glDeleteBuffers(1, &name);
  }
  // Clearing the struct makes a second release do nothing.
  buffer = {};
}

bool take_vertex_slot(uint32_t& slot) {
  auto& ring = vertex_state().vertex_slot_ring;
  // Checked and taken under one lock: an empty ring's next entry is a slot some pass still holds.
  std::unique_lock guard(ring.lock);
  if (ring.write_count == ring.read_count) return false;
  // The counters run on and only the index wraps: a read_count of 1030 reads entry 1030 % 1024 =
  // 6.
  slot = ring.items[ring.read_count % gl_vertex_state::slot_count];
  ++ring.read_count;
  return true;
}

void return_vertex_slot(uint32_t slot) { vertex_state().vertex_slot_ring.push(slot); }

void return_vertex_slot_later(uint32_t slot) {
  if (resource_system::ptr == nullptr) return;
  resource_system::ptr->enqueue_custom_action([slot] { return_vertex_slot(slot); }, 0);
}

uint32_t free_vertex_slots() { return vertex_state().vertex_slot_ring.size(); }

void fill_point_grid(fbvector<float>& points, int32_t width, int32_t height) {
  // Negative sizes become 0 before the cast, which would turn -1 into a huge count. The vector
  // only grows, so after a smaller grid its tail holds old points: draw width * height points, not
  // points.size() / 2.
  const size_t count = static_cast<size_t>(width > 0 ? width : 0) * static_cast<size_t>(height > 0 ? height : 0);
  if (points.size() < 2 * count) points.resize(2 * count);
  size_t at = 0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t step = 0; step < width; ++step) {
      // With width 3, row 0 visits x = 0, 1, 2 and row 1 visits 2, 1, 0, so the strip steps from
      // (2.5, 0.5) to (2.5, 1.5).
      const int32_t x = (y % 2 == 0) ? step : width - 1 - step;
      points[at++] = static_cast<float>(x) + 0.5f;
      points[at++] = static_cast<float>(y) + 0.5f;
    }
  }
}

std::array<float, 16> full_screen_quad(int32_t width, int32_t height) {
  // A size of 0 or less counts as 1, which keeps the divisions below finite.
  const float w = static_cast<float>(width > 0 ? width : 1);
  const float h = static_cast<float>(height > 0 ? height : 1);
  const float corners[4][4] = {{0.0f, 0.0f, 0.0f, 0.0f}, {w, 0.0f, 1.0f, 0.0f}, {0.0f, h, 0.0f, 1.0f}, {w, h, 1.0f, 1.0f}};
  std::array<float, 16> quad{};
  for (int i = 0; i < 4; ++i) {
    // Maps pixels to clip space: 0 gives -1, and x = w gives 2 - 1 = 1.
    quad[4 * i + 0] = corners[i][0] * 2.0f / w - 1.0f;
    quad[4 * i + 1] = corners[i][1] * 2.0f / h - 1.0f;
    quad[4 * i + 2] = corners[i][2];
    quad[4 * i + 3] = corners[i][3];
  }
  return quad;
}

}  // namespace kavo::system
