/*
 * Reads the current context's 2D and 3D texture size limits; without a context both stay 0, which
 * create_native_texture_backend treats as no known limit.
 */
#include "system/backends/gl_texture_limits.h"

#include <epoxy/gl.h>

#include "system/backends/gl_thread_context.h"

namespace kavo::system {

gl_texture_limits read_gl_texture_limits() {
  gl_texture_limits limits;
  if (!gl_require_context("read_gl_texture_limits")) return limits;
  GLint value = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
  limits.max_2d = value;
  value = 0;
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &value);
  limits.max_3d = value;
  return limits;
}

}  // namespace kavo::system
