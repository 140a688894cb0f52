/*
 * Manages an offscreen colour texture together with the framebuffer that wraps it: both are
 * created as a pair, blitted to the window or read back, and released as a pair. Zero names mark
 * an empty drawable, which presenting and reading refuse. Creation and release belong on the same
 * context, because framebuffers are not shared between contexts.
 */
#include "system/backends/gl_drawable.h"

#include <epoxy/gl.h>

#include "core/log/logger.h"
#include "system/backends/gl_pixel_formats.h"
#include "system/backends/gl_texture_storage.h"
#include "system/backends/gl_thread_context.h"
#include "system/gpu/texture_sizes.h"

namespace kavo::system {

bool create_drawable_backend(gl_drawable& drawable, int32_t width, int32_t height, uint32_t pixel_format) {
  // Earlier names are overwritten, not deleted, so a drawable still holding objects must be
  // released before it is created again.
  drawable = gl_drawable{};
  if (!gl_require_context("gl_drawable::create_drawable_backend")) return false;
  texture_desc desc;
  desc.width = width;
  desc.height = height;
  desc.pixel_format = pixel_format;
  desc.render_target = true;
  desc.label = "drawable";
  const uint32_t name = create_native_texture_backend(desc);
  if (name == 0) return false;
  GLuint framebuffer = 0;
  glCreateFramebuffers(1, &framebuffer);
  glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, name, 0);
  // A format may exist as a texture and still not be renderable. In that case both new objects are
  // deleted and the drawable stays empty.
  if (glCheckNamedFramebufferStatus(framebuffer, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    kavo::core::log()->error("gl_drawable::create_drawable_backend: {}x{} format {} is not renderable", width,
                             height, pixel_format);
    glDeleteFramebuffers(1, &framebuffer);
    release_native_texture_backend(name);
    return false;
  }
  drawable = gl_drawable{name, framebuffer, width, height, pixel_format};
  return true;
}

void release_drawable_backend(gl_drawable& drawable) {
  // Framebuffer names are per context: on another one the same number could denote a different
  // framebuffer.
  if (drawable.framebuffer != 0 && gl_require_context("gl_drawable::release_drawable_backend")) {
    GLuint framebuffer = drawable.framebuffer;
    glDeleteFramebuffers(1, &framebuffer);
  }
  release_native_texture_backend(drawable.texture);
  drawable = gl_drawable{};
}

bool present_drawable_backend(const gl_drawable& drawable, int32_t window_width, int32_t window_height) {
  if (!gl_require_context("gl_drawable::present_drawable_backend")) return false;
  if (drawable.framebuffer == 0 || window_width <= 0 || window_height <= 0) return false;
  // At equal size nearest filtering copies texels exactly; linear is for scaling. For 800x600,
  // source y 0..600 maps to 600..0, putting row 0 at the window's top.
  const bool same_size = window_width == drawable.width && window_height == drawable.height;
  // Destination rows run from the window's top (y = height) down to its bottom (y = 0).
  glBlitNamedFramebuffer(drawable.framebuffer, 0, 0, 0, drawable.width, drawable.height, 0, window_height,
                         window_width, 0, GL_COLOR_BUFFER_BIT, same_size ? GL_NEAREST : GL_LINEAR);
  return true;
}

bool read_drawable_backend(const gl_drawable& drawable, fbvector<uint8_t>& pixels) {
  // Cleared before the checks, so a failed read never leaves pixels of an earlier one.
  pixels.clear();
  if (!gl_require_context("gl_drawable::read_drawable_backend")) return false;
  const gl_pixel_format* format = gl_pixel_format_for(drawable.pixel_format);
  texture_desc desc;
  desc.width = drawable.width;
  desc.height = drawable.height;
  desc.pixel_format = drawable.pixel_format;
  const uint64_t bytes = texture_descriptor_bytes(desc);
  if (drawable.texture == 0 || format == nullptr || bytes == 0) return false;
  pixels.resize(bytes);
  glGetTextureImage(drawable.texture, 0, format->format, format->type, static_cast<GLsizei>(bytes), pixels.data());
  return true;
}

}  // namespace kavo::system
