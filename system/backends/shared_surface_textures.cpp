#include "system/backends/shared_surface_textures.h"

#include <epoxy/gl.h>

#include <cstring>

#include "core/log/logger.h"
#include "system/backends/gl_pixel_formats.h"
#include "system/backends/gl_textures.h"
#include "system/backends/gl_thread_context.h"
#include "system/backends/shared_surface.h"
#include "system/resources/texture_data.h"

namespace kavo::system {
namespace {

// Publishing waits for the read-back; only a hung GPU takes this long.
constexpr GLuint64 readback_limit_ns = 10'000'000'000ull;

}  // namespace

bool is_shared_surface_format(uint32_t pixel_format) {
  switch (pixel_format) {
    case texture::R16:
    case texture::RG16:
    case texture::RGBA8:
    case texture::RGB10A2:
    case texture::RGBA16F:
    case texture::RGBA32F:
      return true;
    default:
      return false;
  }
}

bool surface_matches(const shared_surface* surface, const texture_desc& desc) {
  return surface != nullptr && desc.type == 0 && surface->width == desc.width && surface->height == desc.height &&
         surface->pixel_format == desc.pixel_format;
}

bool refresh_texture_from_surface_backend(texture_data* slot) {
  if (slot == nullptr || slot->desc.iosurface == nullptr) return false;
  if (!gl_require_context("refresh_texture_from_surface_backend")) return false;
  const shared_surface* surface = slot->desc.iosurface;
  const uint32_t name = get_texture_handle_backend(slot);
  const gl_pixel_format* format = gl_pixel_format_for(surface->pixel_format);
  if (name == 0 || format == nullptr) return false;
  const uint64_t sequence = shared_surface_sequence(surface);
  if (sequence == slot->surface_sequence) return false;
  fbvector<uint8_t> pixels(surface->pixel_bytes);
  uint64_t copied = 0;
  if (!read_shared_surface(surface, pixels.data(), pixels.size(), &copied)) return false;
  glTextureSubImage2D(name, 0, 0, 0, surface->width, surface->height, format->format, format->type, pixels.data());
  slot->surface_sequence = copied;
  return true;
}

bool publish_texture_to_surface_backend(texture_data* slot) {
  if (slot == nullptr || slot->desc.iosurface == nullptr) return false;
  if (!gl_require_context("publish_texture_to_surface_backend")) return false;
  shared_surface* surface = slot->desc.iosurface;
  const uint32_t name = get_texture_handle_backend(slot);
  const gl_pixel_format* format = gl_pixel_format_for(surface->pixel_format);
  if (name == 0 || format == nullptr) return false;

  GLuint pack = 0;
  glCreateBuffers(1, &pack);
  const auto bytes = static_cast<GLsizeiptr>(surface->pixel_bytes);
  glNamedBufferStorage(pack, bytes, nullptr, GL_MAP_READ_BIT);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, pack);
  glGetTextureImage(name, 0, format->format, format->type, static_cast<GLsizei>(bytes), nullptr);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  const GLenum waited = fence != nullptr ? glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, readback_limit_ns)
                                         : static_cast<GLenum>(GL_WAIT_FAILED);
  if (fence != nullptr) glDeleteSync(fence);
  bool published = false;
  if (waited == GL_ALREADY_SIGNALED || waited == GL_CONDITION_SATISFIED) {
    const void* pixels = glMapNamedBufferRange(pack, 0, bytes, GL_MAP_READ_BIT);
    if (pixels != nullptr) {
      published = write_shared_surface(surface, pixels, surface->pixel_bytes);
      glUnmapNamedBuffer(pack);
    }
  }
  glDeleteBuffers(1, &pack);
  if (!published) {
    kavo::core::log()->error("publish_texture_to_surface_backend: '{}' not published into '{}'", slot->label_text,
                             surface->name);
    return false;
  }
  // Our own image: the next refresh has nothing new to copy in.
  slot->surface_sequence = shared_surface_sequence(surface);
  return true;
}

}  // namespace kavo::system
