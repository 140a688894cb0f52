/*
 * Carries texture uploads, readbacks and copies on lanes, each a shared GL context with a lazily
 * made command queue. A lane is created, entered on its thread, used for batches, left on that
 * same thread and then destroyed. Pixels pass through GL buffers bound as the unpack or pack
 * buffer, so the transfer calls only issue work and its completion is learned separately. Texture
 * writes record a sync point, and reads of a source texture check it. The functions are handed out
 * as one table.
 */
#include "system/backends/gl_transfer_backend.h"

#include <epoxy/gl.h>

#include "core/fbstring.h"
#include "core/log/logger.h"
#include "system/backends/gl_buffers.h"
#include "system/backends/gl_command_buffer.h"
#include "system/backends/gl_context_provider.h"
#include "system/backends/gl_pixel_formats.h"
#include "system/backends/gl_texture_writers.h"
#include "system/backends/gl_textures.h"
#include "system/backends/gl_thread_context.h"
#include "system/gpu/system_globals.h"
#include "system/gpu/texture_sizes.h"
#include "system/resources/resource_system.h"
#include "system/resources/texture_data.h"

namespace kavo::system {

// The provider and context are set at creation. The queue stays null until the first batch and is
// released by leave_lane, while the context lives on until destroy_lane.
struct transfer_lane {
  gl_context_provider* provider = nullptr;
  gl_context* context = nullptr;
  gl_command_queue* queue = nullptr;
  fbstring name;
};

namespace {

// A fence that has not signalled after this long means a hung GPU, not a slow one.
constexpr GLuint64 fence_wait_step_ns = 1'000'000'000;
// 30 steps of one second each, so finish_writes gives up after about 30 seconds.
constexpr int fence_wait_steps = 30;

GLenum target_of(uint32_t type) { return type == 1 ? GL_TEXTURE_3D : GL_TEXTURE_2D; }

transfer_lane* create_lane(const char* name) {
  gl_context_provider* provider = get_globals()->device;
  if (provider == nullptr) {
    kavo::core::log()->error("gl_transfer_backend::create_lane: no GL context provider for '{}'", name);
    return nullptr;
  }
  gl_context* context = provider->create_shared_context(name);
  if (context == nullptr) return nullptr;  // the provider logged it
  auto* lane = new transfer_lane;
  lane->provider = provider;
  lane->context = context;
  lane->name = name != nullptr ? name : "";
  return lane;
}

bool enter_lane(transfer_lane* lane) {
  if (lane == nullptr) return false;
  if (!gl_bind_thread_context(*lane->provider, lane->context)) {
    kavo::core::log()->error("gl_transfer_backend::enter_lane: cannot bind the context of '{}'", lane->name);
    return false;
  }
  return true;
}

// The order matters: releasing the queue and deleting fences need the context current, so
// unbinding comes last. The sweep waits, within a bound, so that writes made outside command
// buffers are done before the thread gives up its context.
void leave_lane(transfer_lane* lane) {
  if (lane == nullptr) return;
  if (lane->queue != nullptr) {
    release_command_queue_backend(lane->queue);
    lane->queue = nullptr;
  }
  sweep_loose_fences(true);
  gl_unbind_thread_context(*lane->provider);
}

// Expects leave_lane to have run on the lane's thread first; a queue still in the lane is not
// released here.
void destroy_lane(transfer_lane* lane) {
  if (lane == nullptr) return;
  lane->provider->destroy_context(lane->context);
  delete lane;
}

gl_command_buffer* begin_batch(transfer_lane* lane, const char* label) {
  if (lane == nullptr) return nullptr;
  // A queue that could not be made stays null, so the next batch tries again.
  if (lane->queue == nullptr) lane->queue = new_command_queue_backend(lane->name.c_str());
  return lane->queue != nullptr ? new_command_buffer_backend(lane->queue, label) : nullptr;
}

// Only ever grows: with a capacity of 4096, a request for 1000 bytes keeps the buffer and one for
// 5000 replaces it with one of 5000. The old contents are not carried over, and pointers taken
// from `mapped` before a replacement are no longer valid.
bool reserve_pixel_buffer(pixel_buffer& buffer, uint64_t bytes) {
  if (buffer.native != 0 && buffer.capacity >= bytes) return true;
  gfx_buffer_backend_create_state made;
  gfx_buffer_desc desc;
  desc.size = bytes;
  // The new buffer is made before the old one is released, so a failure leaves the caller's buffer
  // as it was.
  if (!create_gfx_buffer_backend(&made, desc)) return false;
  gfx_buffer_data old{buffer.native, buffer.mapped, buffer.capacity, 1};
  release_gfx_buffer_backend(&old);
  buffer.native = made.native;
  buffer.mapped = static_cast<uint8_t*>(made.contents);
  buffer.capacity = bytes;
  return true;
}

void release_pixel_buffer(pixel_buffer& buffer) {
  gfx_buffer_data old{buffer.native, buffer.mapped, buffer.capacity, 1};
  release_gfx_buffer_backend(&old);
  // Clearing native and capacity makes the next reserve_pixel_buffer create a new buffer.
  buffer = {};
}

// Gives null for an empty handle and also while no resource system exists; the callers here turn
// that into a texture name of 0.
texture_data* resolve_slot(texture t) {
  return t && resource_system::ptr != nullptr ? resource_system::ptr->resolve(t) : nullptr;
}

bool write_texture(uint32_t buffer, texture t, const texture_desc& desc) {
  if (!gl_require_context("gl_transfer_backend::write_texture")) return false;
  texture_data* slot = resolve_slot(t);
  const uint32_t texture_name = slot != nullptr ? get_texture_handle_backend(slot) : 0;
  const gl_pixel_format* format = gl_pixel_format_for(desc.pixel_format);
  if (format == nullptr || buffer == 0 || texture_name == 0 || desc.type > 1) {
    kavo::core::log()->error("gl_transfer_backend::write_texture: refused (buffer {}, texture {}, format {}, type {})",
                             buffer, t.id, desc.pixel_format, desc.type);
    return false;
  }
  // While a buffer is bound here, the null pixel pointer in the uploads below means byte 0 of that
  // buffer, not client memory.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
  // A row length of 0 means rows are exactly as wide as the image, so the buffer must hold tightly
  // packed rows.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (desc.type == 1) {
    glTextureSubImage3D(texture_name, 0, 0, 0, 0, desc.width, desc.height, desc.depth < 1 ? 1 : desc.depth,
                        format->format, format->type, nullptr);
  } else {
    glTextureSubImage2D(texture_name, 0, 0, 0, desc.width, desc.height, format->format, format->type, nullptr);
  }
  // Left bound, the buffer would make a later upload from client memory on this context take its
  // address as an offset.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  note_texture_write(slot);
  return true;
}

bool read_texture(const texture_readback_copy& copy) {
  if (!gl_require_context("gl_transfer_backend::read_texture")) return false;
  const gl_pixel_format* format = gl_pixel_format_for(copy.desc.pixel_format);
  const int32_t pixel_bytes = texture_pixelformat_bytesize(copy.desc.pixel_format);
  // The pitch must be a whole number of pixels because GL takes the row length in pixels, and all
  // rows must fit the buffer. With 4-byte pixels a pitch of 1024 is accepted and 1026 refused; 100
  // rows of 1024 need 102400 bytes.
  if (format == nullptr || pixel_bytes <= 0 || copy.buffer == 0 || copy.texture_name == 0 ||
      copy.row_pitch % static_cast<uint64_t>(pixel_bytes) != 0 ||
      copy.row_pitch * static_cast<uint64_t>(copy.height) > copy.buffer_bytes) {
    kavo::core::log()->error("gl_transfer_backend::read_texture: refused (texture {}, format {}, {}x{}, pitch {})",
                             copy.texture_name, copy.desc.pixel_format, copy.width, copy.height, copy.row_pitch);
    return false;
  }
  // Only reports; the read goes ahead whatever the result. Waiting for the writer is a separate
  // step, wait_for_writer, that belongs before this call.
  check_texture_visible(resolve_slot(copy.source), "gl_transfer_backend::read_texture");
  // Binding it here is what makes another context's finished writes visible on this one.
  const GLenum target = target_of(copy.desc.type);
  glBindTexture(target, copy.texture_name);
  glBindTexture(target, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, copy.buffer);
  // In pixels: a pitch of 1024 bytes with 4-byte pixels gives 256.
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(copy.row_pitch / static_cast<uint64_t>(pixel_bytes)));
  // Reads one slice, at depth 0, to byte 0 of the pack buffer. The call returns before the pixels
  // have arrived, so the mapped memory may be read only once the GPU work is known to be done.
  glGetTextureSubImage(copy.texture_name, static_cast<GLint>(copy.mip_level), copy.x, copy.y, 0, copy.width,
                       copy.height, 1, format->format, format->type, static_cast<GLsizei>(copy.buffer_bytes),
                       nullptr);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  return true;
}

// Copies level 0 at the source's size, so the destination must be at least that large and of a
// compatible format. True means the copy was issued, not that it has finished.
bool copy_texture(texture source, texture destination) {
  if (!gl_require_context("gl_transfer_backend::copy_texture")) return false;
  texture_data* from = resolve_slot(source);
  texture_data* to = resolve_slot(destination);
  const uint32_t from_name = from != nullptr ? get_texture_handle_backend(from) : 0;
  const uint32_t to_name = to != nullptr ? get_texture_handle_backend(to) : 0;
  if (from_name == 0 || to_name == 0 || from->desc.width <= 0 || from->desc.height <= 0) return false;
  check_texture_visible(from, "gl_transfer_backend::copy_texture");
  const GLenum target = target_of(from->desc.type);
  glBindTexture(target, from_name);
  glBindTexture(target, 0);
  glCopyImageSubData(from_name, target, 0, 0, 0, 0, to_name, target_of(to->desc.type), 0, 0, 0, 0, from->desc.width,
                     from->desc.height, 1);
  note_texture_write(to);
  return true;
}

bool wait_for_writer(texture t) { return wait_for_texture_writer(resolve_slot(t)); }

// Blocks the calling thread until the GPU has finished everything issued so far on this context.
// The fence must come after those writes, as it covers only earlier commands.
bool finish_writes() {
  if (!gl_require_context("gl_transfer_backend::finish_writes")) return false;
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  if (fence == nullptr) {
    kavo::core::log()->error("gl_transfer_backend::finish_writes: no fence");
    return false;
  }
  bool signalled = false;
  for (int step = 0; step < fence_wait_steps && !signalled; ++step) {
    const GLenum result = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, fence_wait_step_ns);
    // A failed wait ends the loop at once, while a timeout leaves `signalled` false and goes on to
    // the next step.
    if (result == GL_WAIT_FAILED) break;
    signalled = result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED;
  }
  glDeleteSync(fence);
  if (!signalled) {
    kavo::core::log()->error("gl_transfer_backend::finish_writes: the fence did not signal");
    return false;
  }
  // Every earlier write of this context is done too: its fences can go, and readers need not wait.
  sweep_loose_fences();
  return true;
}

bool read_gpu_times(gl_command_buffer* buffer, double& start, double& end) {
  return read_command_buffer_gpu_times(buffer, start, end);
}

void retire_batches(transfer_lane* lane) {
  // The lane's thread was woken by a batch's handler: that batch is finishing and retires with the rest.
  if (lane != nullptr && lane->queue != nullptr) retire_command_buffers(lane->queue, true);
}

}  // namespace

// commit_batch is the command buffer's own commit function; the other entries are the functions
// above.
transfer_backend gl_transfer_backend() {
  transfer_backend backend;
  backend.create_lane = create_lane;
  backend.enter_lane = enter_lane;
  backend.leave_lane = leave_lane;
  backend.destroy_lane = destroy_lane;
  backend.begin_batch = begin_batch;
  backend.commit_batch = commit_command_buffer;
  backend.read_gpu_times = read_gpu_times;
  backend.retire_batches = retire_batches;
  backend.wait_for_writer = wait_for_writer;
  backend.reserve_pixel_buffer = reserve_pixel_buffer;
  backend.release_pixel_buffer = release_pixel_buffer;
  backend.write_texture = write_texture;
  backend.read_texture = read_texture;
  backend.copy_texture = copy_texture;
  backend.finish_writes = finish_writes;
  return backend;
}

}  // namespace kavo::system
