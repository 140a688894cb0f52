/*
 * Copies a texture's pixels back to CPU memory as part of a frame, and serves texture requests
 * from a pool or by creating a new one. A readback passes all its checks before allocating
 * anything, then has the GPU pack the pixels into a staging buffer. A closure on the deferred
 * queue later moves them to the destination, frees the staging buffer and reports completion. The
 * destination is held as a plain range, so its memory must stay valid until that closure has run.
 */
#include "system/backends/gl_copies.h"

#include <epoxy/gl.h>

#include <cstring>
#include <utility>

#include "core/log/logger.h"
#include "system/backends/gl_buffers.h"
#include "system/backends/gl_command_buffer.h"
#include "system/backends/gl_pixel_formats.h"
#include "system/backends/gl_texture_writers.h"
#include "system/backends/gl_thread_context.h"
#include "system/gpu/render_system.h"
#include "system/gpu/texture_sizes.h"
#include "system/resources/resource_system.h"
#include "system/resources/texture_data.h"
#include "system/resources/texture_pool.h"
#include "system/tasks/task_manager.h"

namespace kavo::system {
namespace {

// The frame's command buffer when this thread encodes into it, else null.
gl_command_buffer* frame_buffer_here(render_system* renderer) {
  gl_command_buffer* buffer = renderer != nullptr ? renderer->command_buffer.load(std::memory_order_acquire) : nullptr;
  // Comparing contexts matters because commands go to the context bound to the calling thread:
  // from any other one they would not be part of this frame's command buffer, and its fence would
  // not cover them.
  if (buffer == nullptr || buffer->queue == nullptr || gl_current_context() == nullptr) return nullptr;
  return buffer->queue->context == gl_current_context() ? buffer : nullptr;
}

}  // namespace

bool download_texture_data_backend(render_system* renderer, texture_data* slot, range dst,
                                   std::function<void(range)> done) {
  auto log = kavo::core::log();
  if (slot == nullptr) return false;
  const texture_desc& desc = slot->desc;
  const int32_t pixel_bytes = texture_pixelformat_bytesize(desc.pixel_format);
  const gl_pixel_format* format = gl_pixel_format_for(desc.pixel_format);
  if (pixel_bytes <= 0 || format == nullptr || desc.width <= 0 || desc.height <= 0) {
    log->error("download_texture_data_backend: '{}' has no readable pixels (format {})", slot->label_text,
               desc.pixel_format);
    return false;
  }
  // Widening before multiplying keeps large textures from overflowing 32 bits. A 640x480 texture
  // of 4-byte pixels gives 2560 bytes a row and 1228800 in all.
  const uint64_t row_bytes = static_cast<uint64_t>(desc.width) * static_cast<uint64_t>(pixel_bytes);
  const uint64_t bytes = row_bytes * static_cast<uint64_t>(desc.height);
  if (dst.data == nullptr || dst.size < bytes) {
    // Copying the whole staging buffer into a shorter destination would write past its end.
    log->error("download_texture_data_backend: destination of {} bytes for '{}' that needs {}", dst.size,
               slot->label_text, bytes);
    return false;
  }
  if (frame_buffer_here(renderer) == nullptr) {
    // No frame to encode into: nothing will ever fill the staging buffer, so say so instead of
    // handing over whatever it holds.
    log->error("download_texture_data_backend: '{}' outside a frame; nothing read", slot->label_text);
    if (done) done(range{});
    return false;
  }
  // Tested before the staging buffer exists, since the queued closure is what releases it.
  if (!deferred_queue_runs()) {
    log->error("download_texture_data_backend: no deferred queue; '{}' not read", slot->label_text);
    return false;
  }
  const uint32_t source = slot->native.buffer[slot->current_buffer & 1u];
  if (source == 0) {
    log->error("download_texture_data_backend: '{}' has no texture in its current buffer", slot->label_text);
    return false;
  }
  if (!wait_for_texture_writer(slot)) return false;
  check_texture_visible(slot, "download_texture_data_backend");
  gfx_buffer_backend_create_state staging_state;
  if (!create_gfx_buffer_backend(&staging_state, gfx_buffer_desc{bytes, 1})) return false;
  gfx_buffer_data staging;
  init_gfx_buffer_backend(&staging, &staging_state);
  staging.size = bytes;

  // While a pack buffer is bound, the null pointer passed to glGetTextureSubImage means byte
  // offset 0 in that buffer, so the call need not wait for the pixels.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, staging.native);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glGetTextureSubImage(source, 0, 0, 0, 0, desc.width, desc.height, 1, format->format, format->type,
                       static_cast<GLsizei>(bytes), nullptr);
  // Left bound, it would turn the client pointers of later pixel reads, such as the one in
  // read_drawable_backend, into buffer offsets.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // The copy lands in the mapping by the time the frame's fence has signalled.
  glMemoryBarrier(GL_CLIENT_MAPPED_BUFFER_BARRIER_BIT);

  resource_system::ptr->enqueue_custom_action(
      [staging, dst, done = std::move(done)]() mutable {
        // The closure owns its copy of the staging record; it is mutable because the release takes
        // that copy by non-const pointer.
        read_gfx_buffer_backend(&staging, dst.data, static_cast<size_t>(staging.size), 0);
        release_gfx_buffer_backend(&staging);
        if (done) done(dst);
      },
      0);
  return true;
}

texture get_texture_async_backend(texture_pool* pool, const texture_desc& desc, bool* pending) {
  if (pending != nullptr) *pending = false;
  if (pool != nullptr) return pool->get_texture(desc);
  if (resource_system::ptr == nullptr) return {};
  // The caller's description is const, so the flag goes on a copy.
  texture_desc pooled = desc;
  pooled.flags |= texture_flag_pooled;
  return resource_system::ptr->new_texture(pooled);
}

}  // namespace kavo::system
