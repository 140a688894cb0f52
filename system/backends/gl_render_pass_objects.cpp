/*
 * Keeps one framebuffer, vertex array and uniform ring per GL context, in a map keyed by the
 * context's address, along with GL state helpers for passes. render_pass_objects creates an entry
 * on first use; marking and releasing only look one up. The mutex is held for the map access, and
 * the entry itself is used after it is dropped.
 */
#include "system/backends/gl_render_pass_objects.h"

#include <epoxy/gl.h>

#include <memory>
#include <mutex>
#include <unordered_map>

#include "system/backends/gl_thread_context.h"

namespace kavo::system {
namespace {

// Each thread touches only its own context's entry; the lock covers the map itself.
std::mutex g_objects_mutex;
std::unordered_map<const gl_context*, std::unique_ptr<gl_render_pass_objects>> g_objects;

}  // namespace

gl_render_pass_objects* render_pass_objects() {
  const gl_context* context = gl_current_context();
  if (context == nullptr) return nullptr;
  std::lock_guard lock(g_objects_mutex);
  auto& entry = g_objects[context];
  if (entry == nullptr) {
    entry = std::make_unique<gl_render_pass_objects>();
    glCreateFramebuffers(1, &entry->framebuffer);
    glCreateVertexArrays(1, &entry->vertex_array);
  }
  return entry.get();
}

void mark_render_pass_uniforms() {
  const gl_context* context = gl_current_context();
  if (context == nullptr) return;
  gl_render_pass_objects* objects = nullptr;
  {
    std::lock_guard lock(g_objects_mutex);
    auto found = g_objects.find(context);
    if (found == g_objects.end()) return;  // no pass ran on this context
    objects = found->second.get();
  }
  // Runs outside the lock, so other threads' lookups do not wait for the fence.
  mark_uniform_ring(objects->uniforms);
}

void release_render_pass_objects() {
  const gl_context* context = gl_current_context();
  std::unique_ptr<gl_render_pass_objects> objects;
  {
    std::lock_guard lock(g_objects_mutex);
    auto found = g_objects.find(context);
    // Moved out before clear(), which would otherwise destroy the entry and lose the names to
    // delete below.
    if (found != g_objects.end()) objects = std::move(found->second);
    g_objects.clear();
  }
  if (objects == nullptr || context == nullptr) return;
  glDeleteFramebuffers(1, &objects->framebuffer);
  glDeleteVertexArrays(1, &objects->vertex_array);
  release_uniform_ring(objects->uniforms);
}

}  // namespace kavo::system

namespace kavo::system {

void forget_render_pass_objects() {
  std::lock_guard lock(g_objects_mutex);
  g_objects.clear();
}

void apply_pass_blend(bool blend, uint32_t blend_mode) {
  if (!blend) {
    glDisablei(GL_BLEND, 0);
    return;
  }
  glEnablei(GL_BLEND, 0);
  glBlendEquationSeparatei(0, GL_FUNC_ADD, GL_FUNC_ADD);
  // The source is scaled by its alpha in both modes. Red 0.8 at alpha 0.25 over red 0.4 gives 0.2
  // + 0.3 = 0.5 with blend_alpha, and 0.2 + 0.4 = 0.6 when added.
  const GLenum destination = blend_mode == render_pass_desc::blend_alpha ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE;
  glBlendFuncSeparatei(0, GL_SRC_ALPHA, destination, GL_SRC_ALPHA, destination);
}

void detach_pass_framebuffer(uint32_t framebuffer) {
  // Both points are cleared whether or not the pass used depth, so the next pass on this
  // framebuffer does not inherit an attachment.
  glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, 0, 0);
  glNamedFramebufferTexture(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
}

bool clear_colour_texture(uint32_t texture, const float (&rgba)[4]) {
  gl_render_pass_objects* objects = texture != 0 ? render_pass_objects() : nullptr;
  if (objects == nullptr) return false;
  const GLuint framebuffer = objects->framebuffer;
  glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
  glNamedFramebufferDrawBuffer(framebuffer, GL_COLOR_ATTACHMENT0);
  const bool complete = glCheckNamedFramebufferStatus(framebuffer, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (complete) {
    // A framebuffer clear obeys both, a texture clear neither: whatever drew last may have left them.
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, rgba);
  }
  // Runs on failure too, so a texture that left the framebuffer incomplete does not stay attached.
  detach_pass_framebuffer(framebuffer);
  return complete;
}

}  // namespace kavo::system
