/*
 * Turns a texture slot's description into GL objects, fills them with pixels, and frees them
 * again. Creation works on a copy of the description: it settles the initial data and the shared
 * surface first, then makes the buffer textures, the optional depth-stencil companion and the
 * sampler, and last exchanges pixels with the surface. Updates go through the same size check and
 * image write as new data, into the buffer that current_buffer selects. Pixel writes end in
 * note_texture_write, so that readers on other contexts have a sync point to wait for. Creation
 * and updates need a GL context on the calling thread.
 */
#include "system/backends/gl_textures.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "core/log/logger.h"
#include "system/backends/gl_pixel_formats.h"
#include "system/backends/gl_samplers.h"
#include "system/backends/gl_texture_writers.h"
#include "system/backends/gl_texture_storage.h"
#include "system/backends/gl_thread_context.h"
#include "system/surfaces/shared_surface.h"
#include "system/backends/shared_surface_textures.h"
#include "system/gpu/system_globals.h"
#include "system/gpu/texture_sizes.h"
#include "system/resources/texture_backend.h"
#include "system/resources/texture_data.h"

namespace kavo::system {
namespace {

// A null label becomes an empty string, so the log line gets a real C string.
const char* label_of(const texture_desc& desc) { return desc.label != nullptr ? desc.label : ""; }

// Initial data must cover the whole level-0 image; reading past a shorter buffer would read memory
// that is not the caller's.
bool data_covers_image(const texture_desc& desc, const char* where) {
  // Having no data is the normal case for an empty texture, so it returns false without a log
  // line.
  if (desc.data.size == 0) return false;
  const uint64_t image_bytes = texture_descriptor_bytes(desc);
  // For an image of 64 bytes, 64 or 100 bytes of data pass and 63 are refused. A null pointer or
  // an image size of 0 is refused too, as nothing can then be checked against the size.
  if (desc.data.data != nullptr && image_bytes != 0 && desc.data.size >= image_bytes) return true;
  kavo::core::log()->error("{}: '{}' has {} bytes of data for an image of {} bytes ({}x{}x{}, format {}); data ignored",
                           where, label_of(desc), desc.data.size, image_bytes, desc.width, desc.height,
                           std::max(desc.depth, 1), desc.pixel_format);
  return false;
}

// Uploads level 0 from client memory. GL takes `pixels` as an address only while no buffer is
// bound to GL_PIXEL_UNPACK_BUFFER, so code that binds one on this context must unbind it
// afterwards. Types other than 0 and 1 write nothing.
void write_image(uint32_t texture, const texture_desc& desc, const void* pixels) {
  const gl_pixel_format* format = gl_pixel_format_for(desc.pixel_format);
  if (format == nullptr || texture == 0) return;
  if (desc.type == 1) {
    // A depth of 0 counts as one slice; passed on as 0 it would upload nothing.
    glTextureSubImage3D(texture, 0, 0, 0, 0, desc.width, desc.height, std::max(desc.depth, 1), format->format,
                        format->type, pixels);
  } else if (desc.type == 0) {
    glTextureSubImage2D(texture, 0, 0, 0, desc.width, desc.height, format->format, format->type, pixels);
  }
}

// Names the slot does not own are only forgotten, not deleted. Either way both entries end at 0,
// which makes the slot read as invalid.
void release_buffers(texture_data* slot) {
  if (slot->owns_native) {
    release_native_texture_backend(slot->native.buffer[0]);
    // A single-buffered slot holds the same name in both entries, so it must be released only
    // once.
    if (slot->native.buffer[1] != slot->native.buffer[0]) release_native_texture_backend(slot->native.buffer[1]);
  }
  slot->native.buffer[0] = slot->native.buffer[1] = 0;
}

}  // namespace

void create_texture_backend(texture_data* slot, unsigned) {
  if (slot == nullptr) return;
  auto log = kavo::core::log();
  if (get_globals()->device == nullptr) {
    log->error("OpenGL device invalid during texture creation - likely shutdown in progress");
    return;
  }
  if (!gl_require_context("create_texture_backend")) return;
  // A copy, so that dropping unusable data below leaves the slot's own description unchanged.
  texture_desc desc = slot->desc;
  if (!data_covers_image(desc, "create_texture_backend")) desc.data = {};

  shared_surface* surface = desc.iosurface;
  if (surface == nullptr && desc.create_iosurface) {
    if (!is_shared_surface_format(desc.pixel_format)) {
      log->error("Unsupported pixel format for shared surface creation");
      return;
    }
    surface = create_shared_surface(nullptr, desc.width, desc.height, desc.pixel_format);
    if (surface == nullptr) {
      log->error("Failed to create shared surface for texture");
      return;
    }
    // Stored before the later checks: if one of them returns early,
    // release_texture_resources_backend still finds the surface and closes it.
    slot->desc.iosurface = surface;  // the slot owns it (create_iosurface)
  }
  if (surface != nullptr && !surface_matches(surface, desc)) {
    log->error("newTexture from shared surface failed ({}x{}, fmt {}): the surface is {}x{}, fmt {}", desc.width,
               desc.height, desc.pixel_format, surface->width, surface->height, surface->pixel_format);
    return;
  }

  // Render targets and surface textures have one buffer; a plain texture two when it asks for them.
  const int buffers = desc.render_target || surface != nullptr || !desc.double_buffered ? 1 : 2;
  for (int buffer = 0; buffer < buffers; ++buffer) {
    texture_desc storage = desc;
    if (buffer != 0) storage.data = {};  // buffer 1 starts undefined, as the first update fills it
    const uint32_t name = create_native_texture_backend(storage);
    if (name == 0) {
      if (surface != nullptr) {
        log->error("newTexture from shared surface failed ({}x{}, fmt {})", desc.width, desc.height, desc.pixel_format);
      } else {
        log->error("newTexture failed ({}x{}, fmt {})", desc.width, desc.height, desc.pixel_format);
      }
      return;  // a failed buffer 1 leaves buffer 0 in the slot, freed with it
    }
    slot->native.buffer[buffer] = name;
    // With one buffer both entries name the same texture, so either value of current_buffer leads
    // to it.
    if (buffers == 1) slot->native.buffer[1] = name;
  }
  slot->current_buffer = 0;

  if (desc.depth_stencil) {
    texture_desc companion;
    companion.type = desc.type;
    companion.width = desc.width;
    companion.height = desc.height;
    companion.depth = desc.depth;
    companion.pixel_format = texture::DEPTH32F_STENCIL8;
    companion.render_target = true;
    // The result is not checked: without a companion the entry is 0 and the texture itself is
    // still completed.
    slot->native.depth_stencil = create_native_texture_backend(companion);
  }
  slot->native.sampler = create_sampler_backend(desc);

  // Comes after the uploads, because the sync point covers only work issued before it.
  if (desc.data.size != 0) note_texture_write(slot);
  if (surface != nullptr) {
    // The surface is the texture's storage: initial data goes into it, otherwise its pixels come in.
    if (desc.data.size != 0 && write_shared_surface(surface, desc.data.data, surface->pixel_bytes)) {
      slot->surface_sequence = shared_surface_sequence(surface);
    } else {
      refresh_texture_from_surface_backend(slot);
    }
  }
}

// Compares neither size, format nor type, so a true result says nothing about whether those still
// fit.
bool can_reuse_texture_backend(const texture_data* slot, const texture_desc& new_desc, int buffer) {
  return slot != nullptr && new_desc.iosurface == nullptr && buffer >= 0 && buffer < 2 &&
         slot->native.buffer[buffer] != 0;
}

void update_texture_backend(texture_data* slot, const texture_desc& desc) {
  if (slot == nullptr || !gl_require_context("update_texture_backend")) return;
  if (!data_covers_image(desc, "update_texture_backend")) return;
  write_image(get_texture_handle_backend(slot), desc, desc.data.data);
  note_texture_write(slot);
}

uint32_t get_texture_handle_backend(const texture_data* slot) {
  // Only the lowest bit counts: a current_buffer of 2 selects buffer 0 and 3 selects buffer 1.
  return slot != nullptr ? slot->native.buffer[slot->current_buffer & 1u] : 0;
}

bool is_texture_valid_backend(const texture_data* slot) { return get_texture_handle_backend(slot) != 0; }

void release_texture_resources_backend(texture_data* slot) {
  if (slot == nullptr) return;
  release_surface_transfer_backend(slot);
  release_buffers(slot);
  release_native_texture_backend(slot->native.depth_stencil);
  slot->native.depth_stencil = 0;
  release_sampler_backend(slot->native.sampler);
  slot->native.sampler = 0;
  // create_iosurface marks ownership. A surface the caller passed in without that flag stays open,
  // and its pointer stays in the description.
  if (slot->desc.create_iosurface && slot->desc.iosurface != nullptr) {
    close_shared_surface(slot->desc.iosurface);
    slot->desc.iosurface = nullptr;
  }
}

void release_all_textures_backend(texture_data* slot) {
  if (slot == nullptr) return;
  release_surface_transfer_backend(slot);
  release_buffers(slot);
}

// Building the table issues no GL calls, so it can be done before a context is bound.
texture_backend gl_texture_backend() {
  texture_backend backend;
  backend.create = create_texture_backend;
  backend.can_reuse = can_reuse_texture_backend;
  backend.update = update_texture_backend;
  backend.is_valid = is_texture_valid_backend;
  backend.handle = get_texture_handle_backend;
  backend.release_resources = release_texture_resources_backend;
  backend.release_all = release_all_textures_backend;
  return backend;
}

}  // namespace kavo::system
