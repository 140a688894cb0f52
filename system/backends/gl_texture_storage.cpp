#include "system/backends/gl_texture_storage.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "core/log/logger.h"
#include "core/threads/main_thread.h"
#include "system/backends/gl_pixel_formats.h"
#include "system/backends/gl_texture_limits.h"
#include "system/backends/gl_thread_context.h"
#include "system/gpu/texture_sizes.h"
#include "system/tasks/task_manager.h"

namespace kavo::system {

uint32_t create_native_texture_backend(const texture_desc& desc) {
  if (!gl_require_context("gl_texture_storage::create_native_texture_backend")) return 0;
  const gl_pixel_format* format = gl_pixel_format_for(desc.pixel_format);
  if (format == nullptr || desc.width <= 0 || desc.height <= 0 || desc.type > 1) {
    kavo::core::log()->error(
        "gl_texture_storage::create_native_texture_backend: refused '{}' ({}x{}, format {}, type {})",
        desc.label != nullptr ? desc.label : "", desc.width, desc.height, desc.pixel_format, desc.type);
    return 0;
  }
  const bool is_3d = desc.type == 1;
  const GLsizei depth = std::max(desc.depth, 1);
  // GL would keep the name of a texture whose storage it refused, and every later use of it would be
  // an error: a size the device does not take is no texture.
  const gl_texture_limits limits = read_gl_texture_limits();
  const int32_t most = is_3d ? limits.max_3d : limits.max_2d;
  if (most > 0 && (desc.width > most || desc.height > most || (is_3d && depth > most))) {
    kavo::core::log()->error(
        "gl_texture_storage::create_native_texture_backend: '{}' ({}x{}x{}) is larger than the GPU's textures ({})",
        desc.label != nullptr ? desc.label : "", desc.width, desc.height, depth, most);
    return 0;
  }
  const GLsizei levels = std::max(desc.num_mipmaps, 1);
  const uint64_t level0_bytes = texture_descriptor_bytes(desc);
  if (desc.data.size != 0 && (level0_bytes == 0 || desc.data.data == nullptr || desc.data.size < level0_bytes)) {
    kavo::core::log()->error(
        "gl_texture_storage::create_native_texture_backend: '{}' has {} bytes of data for {} bytes of pixels",
        desc.label != nullptr ? desc.label : "", desc.data.size, level0_bytes);
    return 0;
  }

  GLuint name = 0;
  glCreateTextures(is_3d ? GL_TEXTURE_3D : GL_TEXTURE_2D, 1, &name);
  if (name == 0) {
    kavo::core::log()->error("gl_texture_storage::create_native_texture_backend: glCreateTextures failed");
    return 0;
  }
  if (is_3d) {
    glTextureStorage3D(name, levels, format->internal_format, desc.width, desc.height, depth);
  } else {
    glTextureStorage2D(name, levels, format->internal_format, desc.width, desc.height);
  }
  if (desc.data.size != 0) {
    if (is_3d) {
      glTextureSubImage3D(name, 0, 0, 0, 0, desc.width, desc.height, depth, format->format, format->type,
                          desc.data.data);
    } else {
      glTextureSubImage2D(name, 0, 0, 0, desc.width, desc.height, format->format, format->type, desc.data.data);
    }
  }
  if (desc.label != nullptr && desc.label[0] != '\0') glObjectLabel(GL_TEXTURE, name, -1, desc.label);
  return name;
}

void release_native_texture_backend(uint32_t name) {
  if (name == 0) return;
  if (gl_current_context() != nullptr) {
    GLuint texture = name;
    glDeleteTextures(1, &texture);
    return;
  }
  if (kavo::core::utils::is_main_thread()) {
    // The main thread is where a queued release would land: without a context there it can only leak.
    kavo::core::log()->error("gl_texture_storage::release_native_texture_backend: no GL context on the main thread");
    return;
  }
  // Names are shared by the whole share group, so the main context may delete it for this thread.
  auto release = [name] { release_native_texture_backend(name); };
  if (task_manager::ptr != nullptr && task_manager::ptr->is_running()) {
    task_manager::ptr->enqueue_main_thread("release_native_texture_backend", release);
  } else {
    kavo::core::utils::run_in_main_thread(release);
  }
}

}  // namespace kavo::system
