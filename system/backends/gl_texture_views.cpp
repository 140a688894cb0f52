/*
 * Makes single-level texture views, generates mipmaps, and copies into textures from other
 * textures or GPU buffers. Each write is noted on the texture after its GL call, so that readers
 * on other contexts can wait for it; mipmap generation and cloning also wait for the earlier
 * writer of the texture they read. frame_buffer_here decides whether work belongs to the frame,
 * and that decides which completion runs a caller's `done`.
 */
#include "system/backends/gl_texture_views.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "core/log/logger.h"
#include "system/backends/gl_command_buffer.h"
#include "system/backends/gl_pixel_formats.h"
#include "system/backends/gl_texture_writers.h"
#include "system/backends/gl_textures.h"
#include "system/backends/gl_thread_context.h"
#include "system/gpu/render_system.h"
#include "system/gpu/texture_sizes.h"
#include "system/resources/resource_system.h"
#include "system/tasks/task_manager.h"

namespace kavo::system {
namespace {

// A hung GPU only.
constexpr GLuint64 copy_limit_ns = 10'000'000'000ull;

// Type 1 is 3D; any other type is treated as 2D.
GLenum target_of(const texture_desc& desc) { return desc.type == 1 ? GL_TEXTURE_3D : GL_TEXTURE_2D; }


// The frame's command buffer when this thread draws the frame, else null.
gl_command_buffer* frame_buffer_here() {
  if (render_system::ptr == nullptr) return nullptr;
  gl_command_buffer* buffer = render_system::ptr->command_buffer.load();
  // A GL context is current on one thread at a time, so a matching context proves that this thread
  // is the one drawing the frame.
  if (buffer == nullptr || buffer->queue == nullptr || buffer->queue->context != gl_current_context()) return nullptr;
  return buffer;
}

// glGetError hands back one recorded error per call, so the loop drains them. An error left by
// earlier work would otherwise be taken for a failure of the call checked next.
void clear_gl_errors() {
  while (glGetError() != GL_NO_ERROR) {
  }
}

}  // namespace

// Starts from a copy of the parent's description, creates the GL view, cuts the copy down to the
// chosen level and registers the view under it. The parent reference is taken last, so no failure
// path has one to give back.
texture new_texture_mip_view_backend(resource_system* resources, texture parent, texture_data* parent_slot, int level) {
  if (resources == nullptr || parent_slot == nullptr) return {};
  texture_desc desc;
  if (!resources->get_texture_desc(parent, desc)) return {};
  auto log = kavo::core::log();
  // A mip count of 0 means one level, so level 0 is accepted for any parent.
  const int levels = std::max(desc.num_mipmaps, 1);
  if (level < 0 || level >= levels) {
    log->error("new_texture_mip_view_backend: level {} of '{}' is outside its {} mip levels", level,
               parent_slot->label_text, levels);
    return {};
  }
  if (!gl_require_context("new_texture_mip_view_backend")) return {};
  const uint32_t source = get_texture_handle_backend(parent_slot);
  const gl_pixel_format* format = gl_pixel_format_for(desc.pixel_format);
  if (source == 0 || format == nullptr) {
    log->error("new_texture_mip_view_backend: '{}' has no texture to view", parent_slot->label_text);
    return {};
  }
  // A view needs a name that was never bound, which glCreateTextures does not give.
  GLuint view = 0;
  glGenTextures(1, &view);
  clear_gl_errors();
  // Shows one level starting at `level` and one layer starting at 0. Using the parent's own
  // internal format keeps the two compatible.
  glTextureView(view, target_of(desc), source, format->internal_format, static_cast<GLuint>(level), 1, 0, 1);
  if (glGetError() != GL_NO_ERROR) {
    log->error("new_texture_mip_view_backend: glTextureView of level {} of '{}' failed", level, parent_slot->label_text);
    glDeleteTextures(1, &view);
    return {};
  }
  // Each level halves the size, never below 1: level 7 of a 256x64 parent is 256 >> 7 = 2 wide
  // and, as 64 >> 7 is 0, 1 high.
  desc.width = std::max(desc.width >> level, 1);
  desc.height = std::max(desc.height >> level, 1);
  if (desc.type == 1) desc.depth = std::max(std::max(desc.depth, 1) >> level, 1);
  desc.num_mipmaps = 1;  // the view shows one level
  desc.flags &= ~texture_flag_pooled;
  // The parent's surface stays the parent's.
  desc.iosurface = nullptr;
  desc.create_iosurface = false;
  const texture handle = resources->from_existing_texture(desc, view, true);
  // Registration failed, so the view's name still belongs to this function.
  if (!handle) {
    glDeleteTextures(1, &view);
    return {};
  }
  texture_data* slot = resources->resolve(handle);
  // The link and the reference belong together: the view shows the parent's storage and records
  // whose reference it holds.
  slot->linked = parent;
  resources->add_ref(parent);
  return handle;
}

void generate_mipmaps_backend(texture_data* slot) {
  const uint32_t name = get_texture_handle_backend(slot);
  gl_command_buffer* frame = frame_buffer_here();
  // A false result means the writer never committed in time; the mipmaps are then left as they
  // were rather than built from an unfinished level 0.
  if (name == 0 || frame == nullptr || !wait_for_texture_writer(slot)) return;
  check_texture_visible(slot, "generate_mipmaps_backend");
  glGenerateTextureMipmap(name);
  // Noted after the GL call, so the recorded sync point lies behind the mipmap work.
  note_texture_write(slot, frame);
}

void generate_mipmap_backend(texture_data* slot, gl_command_buffer* command_buffer) {
  // GL calls go to the current context whatever buffer is passed, so the buffer must belong to
  // that context or its fence would not cover the work.
  if (slot == nullptr || slot->native.buffer[0] == 0 || command_buffer == nullptr || command_buffer->queue == nullptr ||
      command_buffer->queue->context != gl_current_context() || !wait_for_texture_writer(slot)) {
    return;
  }
  check_texture_visible(slot, "generate_mipmap_backend");
  glGenerateTextureMipmap(slot->native.buffer[0]);
  note_texture_write(slot, command_buffer);
}

// `done` can run only once a copy has been issued; the early returns before that drop it.
void clone_texture_backend(texture_data* src, texture_data* dst, std::function<void()> done) {
  if (src == nullptr || dst == nullptr || !gl_require_context("clone_texture_backend")) return;
  const uint32_t source = get_texture_handle_backend(src);
  const uint32_t destination = get_texture_handle_backend(dst);
  if (source == 0 || destination == 0) return;
  auto log = kavo::core::log();
  // A copy into a smaller texture would write outside its storage: refused here rather than left to the
  // driver, which reports it only as a GL error.
  if (dst->desc.width < src->desc.width || dst->desc.height < src->desc.height) {
    log->error("clone_texture_backend: destination '{}' ({}x{}) is smaller than source '{}' ({}x{}); nothing copied",
               dst->label_text, dst->desc.width, dst->desc.height, src->label_text, src->desc.width, src->desc.height);
    return;
  }
  // GL itself would accept different formats of equal texel size and reinterpret the bits; here
  // the formats must be equal.
  if (dst->desc.pixel_format != src->desc.pixel_format) {
    log->error("clone_texture_backend: '{}' (format {}) and '{}' (format {}) differ in format; nothing copied",
               src->label_text, src->desc.pixel_format, dst->label_text, dst->desc.pixel_format);
    return;
  }
  if (!wait_for_texture_writer(src)) return;
  check_texture_visible(src, "clone_texture_backend");
  // The region is the source's size: a 100x50 source changes only that corner of a 128x64
  // destination. Depth 1 copies a single slice, also for 3D textures.
  glCopyImageSubData(source, target_of(src->desc), 0, 0, 0, 0, destination, target_of(dst->desc), 0, 0, 0, 0,
                     src->desc.width, src->desc.height, 1);
  // With no buffer given, the write is tied to the context's last open command buffer, or to a
  // fence of its own if there is none.
  note_texture_write(dst);
  auto guarded = [done = std::move(done)] {
    // Tested when the callback fires, not when the copy is issued, so a task manager stopped in
    // between drops `done`.
    if (done && task_manager_runs()) done();
  };
  if (gl_command_buffer* frame = frame_buffer_here()) {
    // Committed already (the end of the frame): the copy lies behind that fence, and the next frame's
    // completion runs `done` instead, on the main thread.
    if (!is_command_buffer_open(frame)) {
      if (render_system::ptr != nullptr) render_system::ptr->on_frame_complete(guarded);
      return;
    }
    add_completed_handler(frame, [guarded](gl_command_buffer*) { guarded(); });
    return;
  }
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (fence != nullptr) {
    // The flush bit sends the fence to the GPU; an unflushed fence might never signal and the wait
    // would last its full 10 seconds.
    glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, copy_limit_ns);
    glDeleteSync(fence);
  }
  guarded();
}

// Checks the buffer against the texture's full level 0 before any GL call, uploads from it, then
// hands `done` to the completion that covers the upload.
void update_texture_async_backend(resource_system* resources, texture t, gfx_buffer source,
                                  std::function<void()> done, void* command_buffer) {
  if (resources == nullptr) return;
  texture_data* slot = resources->resolve(t);
  if (slot == nullptr) return;
  auto log = kavo::core::log();
  gfx_buffer_data* buffer = resources->resolve(source);
  if (buffer == nullptr || buffer->native == 0) {
    log->error("update_texture_async_backend: '{}' has no source buffer", slot->label_text);
    return;
  }
  const texture_desc& desc = slot->desc;
  // Negative sizes count as 0 and so end in the refusal below. At 4 bytes per pixel a 256x128
  // texture has rows of 1024 bytes and needs 131072 bytes.
  const uint64_t row_bytes =
      static_cast<uint64_t>(std::max(desc.width, 0)) * static_cast<uint64_t>(texture_pixelformat_bytesize(desc.pixel_format));
  const uint64_t image_bytes = row_bytes * static_cast<uint64_t>(std::max(desc.height, 0));
  if (image_bytes == 0 || buffer->size < image_bytes) {
    log->error("update_texture_async_backend: a buffer of {} bytes for the {} bytes of '{}' ({}x{}, format {}); nothing copied",
               buffer->size, image_bytes, slot->label_text, desc.width, desc.height, desc.pixel_format);
    return;
  }
  render_system* renderer = render_system::ptr;
  gl_command_buffer* frame = frame_buffer_here();
  if (renderer == nullptr || frame == nullptr) return;  // outside a frame nothing is encoded
  const uint32_t name = get_texture_handle_backend(slot);
  const gl_pixel_format* format = gl_pixel_format_for(desc.pixel_format);
  if (name == 0 || format == nullptr) return;
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer->native);
  // While an unpack buffer is bound the last argument is an offset into it, so null means its
  // first byte. The binding has to be cleared afterwards, or later uploads would read their client
  // pointers as offsets.
  glTextureSubImage2D(name, 0, 0, 0, desc.width, desc.height, format->format, format->type, nullptr);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  note_texture_write(slot, frame);
  if (!done) return;
  gl_command_buffer* async_buffer = renderer->async_command_buffer.load();
  // A caller picks the frame by passing its buffer. Passing null means the async buffer, which
  // counts as the frame when both are the same buffer.
  const bool frame_wanted = command_buffer == frame || (command_buffer == nullptr && async_buffer == frame);
  // Once the second buffer is committed the copy lies behind its fence: the frame's completion (or a
  // later one) covers it.
  if (frame_wanted || !is_command_buffer_open(async_buffer)) {
    renderer->on_frame_complete(std::move(done));
  } else {
    renderer->async_callbacks.push_back(std::move(done));
  }
}

}  // namespace kavo::system
