/*
 * Allocates persistently mapped storage buffers and records compute dispatches into groups, each
 * group writing to one command buffer. A group gets its buffer on creation: the frame's, the
 * caller's or a new one of the main queue. A dispatch checks that this buffer is still open on the
 * current context, binds resources from the kernel's description or, lacking one, by position, and
 * issues the work followed by a barrier. Committing files complete_group() as a completed handler;
 * it records a failure, calls the caller's callback and hands the group's release to the main
 * thread. CPU reads and writes go straight through the mapping and do not wait for the GPU.
 */
#include "system/backends/gl_compute.h"

#include <epoxy/gl.h>

#include <atomic>
#include <cstring>
#include <exception>

#include "core/log/logger.h"
#include "core/threads/main_thread.h"
#include "system/backends/gl_backend_context.h"
#include "system/backends/gl_buffers.h"
#include "system/backends/gl_command_buffer.h"
#include "system/backends/gl_texture_writers.h"
#include "system/backends/gl_pixel_formats.h"
#include "system/backends/gl_program_cache.h"
#include "system/backends/gl_thread_context.h"
#include "system/compute/compute_resources.h"
#include "system/gpu/render_system.h"
#include "system/gpu/system_globals.h"
#include "system/resources/resource_system.h"
#include "system/tasks/task_manager.h"

namespace kavo::system {
namespace {

// The offset is tested first so that the unsigned subtraction cannot wrap. For a length of 100, an
// offset of 96 and a size of 8, 4 bytes remain and the access is refused; an offset of 100 passes
// only with size 0. Null contents, as after a release, fail too.
bool within(const compute_buffer_data* slot, size_t size, size_t offset, const char* where) {
  if (slot->contents != nullptr && offset <= slot->length && size <= slot->length - offset) return true;
  kavo::core::log()->error("{}: {} bytes at {} do not fit a compute buffer of {}", where, size, offset, slot->length);
  return false;
}

// The slot's current GL texture, or 0.
uint32_t texture_name(resource_system* resources, uint32_t handle, texture_data** record_out = nullptr) {
  // Resolving the handle on each use makes a null resource system or a handle that no longer
  // resolves end as name 0, which callers treat as no texture.
  texture_data* record = resources != nullptr ? resources->resolve(texture{handle}) : nullptr;
  if (record_out != nullptr) *record_out = record;
  // The mask keeps the index to the two entries it selects between: a current_buffer of 3 reads
  // entry 1.
  return record != nullptr ? record->native.buffer[record->current_buffer & 1u] : 0;
}

// The group's texture for a dispatch's reference, 0 when the reference is outside the table.
uint32_t group_texture(const compute_dispatch_group_data* group, uint32_t reference) {
  // A reference is an index into the group's texture table, not a texture handle; bits outside the
  // mask are dropped before the range check.
  const uint32_t index = reference & compute_dispatch_desc::reference_index_mask;
  return index < compute_dispatch_group_desc::max_textures ? group->textures[index] : 0;
}

// Resolves the reference in two steps, group table to handle and handle to GL name, then binds for
// the kind of view. On false `error` holds the reason and the dispatch must not go ahead.
bool bind_texture_view(resource_system* resources, const compute_dispatch_group_data* group, uint32_t reference,
                       const glsl_view_desc& view, fbstring& error) {
  texture_data* record = nullptr;
  const uint32_t handle = group_texture(group, reference);
  const uint32_t name = texture_name(resources, handle, &record);
  if (name == 0) {
    error = fmt::format("dispatch_compute: texture reference {} does not resolve", reference);
    return false;
  }
  // The dispatch is on the group's buffer's context: what another context wrote must be done first.
  if (!wait_for_texture_writer(record)) {
    error = fmt::format("dispatch_compute: the writer of texture {} never committed", handle);
    return false;
  }
  check_texture_visible(record, "dispatch_compute");
  if (view.kind == shader_view_kind::storage_image) {
    const gl_pixel_format* format = gl_pixel_format_for(record->desc.pixel_format);
    if (format == nullptr) {
      error = fmt::format("dispatch_compute: texture {} has no storage format", handle);
      return false;
    }
    // A layered binding gives the shader all layers of level 0; otherwise it sees layer 0 alone.
    const GLboolean layered = record->desc.type == 1 ? GL_TRUE : GL_FALSE;
    glBindImageTexture(view.binding, name, 0, layered, 0, GL_READ_WRITE, format->internal_format);
    // Files the group's buffer as the texture's writer, so that a later use on another context can
    // wait for this work. Sampled views change nothing and are not noted.
    note_texture_write(record, group->command_buffer);
  } else {
    // No sampler is set here; bind_described() adds the sampler objects in a second pass.
    glBindTextureUnit(view.binding, name);
  }
  return true;
}

bool bind_storage_buffer(uint32_t binding, uint32_t handle,
                         const std::function<compute_buffer_data*(compute_buffer)>& buffer_of, fbstring& error) {
  // An empty lookup function counts as an unresolved handle, so the dispatch is refused rather
  // than run with a missing buffer.
  compute_buffer_data* buffer = buffer_of ? buffer_of(compute_buffer{handle}) : nullptr;
  if (buffer == nullptr || buffer->native == 0) {
    // A stale handle's slot may hold another owner's buffer now: writing there corrupts its data.
    error = fmt::format("dispatch_compute: compute buffer {} does not resolve", handle);
    return false;
  }
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, buffer->native);
  return true;
}

bool is_compute_view(const glsl_view_desc& view) { return view.stage == shader_stage::compute; }
bool is_texture_kind(const glsl_view_desc& view) {
  return view.kind == shader_view_kind::texture || view.kind == shader_view_kind::storage_image;
}

// Pairs the kernel's compute views, in program order, with the dispatch's entries; buffers and
// textures are counted separately. For views buffer, texture, buffer the entries used are
// buffers[0], textures[0] and buffers[1], each bound at the number its view gives. A failure part
// way leaves the earlier bindings in place, but the caller then issues no dispatch.
bool bind_described(resource_system* resources, const compute_dispatch_group_data* group,
                    const compute_dispatch_desc& desc, const glsl_program_desc& program,
                    const std::function<compute_buffer_data*(compute_buffer)>& buffer_of, fbstring& error) {
  int next_buffer = 0;
  int next_texture = 0;
  for (const glsl_view_desc& view : program.views) {
    if (!is_compute_view(view)) continue;
    if (view.kind == shader_view_kind::storage_buffer) {
      // A view without an entry is skipped without an error. The counter stays on the zero entry,
      // so the later buffer views are skipped as well: a zero ends the list.
      if (next_buffer >= compute_dispatch_desc::max_bindings || desc.buffers[next_buffer] == 0) continue;
      if (!bind_storage_buffer(view.binding, desc.buffers[next_buffer++], buffer_of, error)) return false;
    } else if (is_texture_kind(view)) {
      if (next_texture >= compute_dispatch_desc::max_bindings || desc.textures[next_texture] == 0) continue;
      if (!bind_texture_view(resources, group, desc.textures[next_texture++], view, error)) return false;
    }
  }
  for (const glsl_texture_sampler_pair& pair : program.texture_sampler_pairs) {
    if (!pair.used || pair.stage != shader_stage::compute || pair.sampler_slot >= glsl_program_desc::max_samplers) {
      continue;
    }
    // Recovers which texture entry the view loop gave this view by counting the compute texture
    // views before it. For views buffer, texture, storage image, texture and a view_slot of 3, the
    // count is 2, so textures[2] supplies the sampler. Storage images must be counted too, since
    // they use up entries of the same list.
    int entry = 0;
    for (uint32_t v = 0; v < pair.view_slot && v < glsl_program_desc::max_views; ++v) {
      if (is_compute_view(program.views[v]) && is_texture_kind(program.views[v])) ++entry;
    }
    if (entry >= compute_dispatch_desc::max_bindings || desc.textures[entry] == 0) continue;
    texture_data* record = nullptr;
    if (texture_name(resources, group_texture(group, desc.textures[entry]), &record) == 0) continue;
    // Without a sampler object of its own the texture leaves the unit's sampler binding as it is.
    if (record->native.sampler == 0) continue;
    glBindSampler(program.samplers[pair.sampler_slot].binding, record->native.sampler);
  }
  return true;
}

// For kernels without a description: entry k goes to binding k, and textures and storage buffers
// may share a number because GL numbers them separately. The first zero ends a list, so textures
// {7, 9, 0, 5} bind 7 and 9 and ignore 5. Every texture is bound for sampling, not as a storage
// image.
bool bind_by_position(resource_system* resources, const compute_dispatch_group_data* group,
                      const compute_dispatch_desc& desc,
                      const std::function<compute_buffer_data*(compute_buffer)>& buffer_of, fbstring& error) {
  for (int k = 0; k < compute_dispatch_desc::max_bindings && desc.textures[k] != 0; ++k) {
    const glsl_view_desc view{shader_view_kind::texture, shader_stage::compute, static_cast<uint32_t>(k)};
    if (!bind_texture_view(resources, group, desc.textures[k], view, error)) return false;
  }
  for (int k = 0; k < compute_dispatch_desc::max_bindings && desc.buffers[k] != 0; ++k) {
    if (!bind_storage_buffer(static_cast<uint32_t>(k), desc.buffers[k], buffer_of, error)) return false;
  }
  return true;
}

void log_gpu_error(compute_dispatch_group handle) {
  auto log = kavo::core::log();
  log->error("Compute error: {} (error code: {}, domain: {})", "the command buffer did not complete", 0, "GL");
  log->error("  Failed compute group ID: {}", handle.id);
  double allocated = 0.0;
  double recommended = 0.0;
  info_gpu_memory_backend(&allocated, &recommended);
  // A recommended size of 0 means no figure to divide by, and the usage is then reported as 0.
  // With 512 MB allocated of 2048 MB it is 25%.
  const double usage = recommended > 0.0 ? allocated * 100.0 / recommended : 0.0;
  log->error("  GPU Memory at error: allocated={:.2f}MB, recommended={:.2f}MB, usage={:.1f}%", allocated / bytes_per_mb,
             recommended / bytes_per_mb, usage);
}

// Runs as a completed handler, so normally on the watcher's thread, or on the committing thread
// when the commit fails. The group is looked up again from its handle because it may be gone by
// now; the callback and the release need only the handle.
void complete_group(compute_dispatch_group handle, gl_command_buffer* buffer,
                    const std::function<void(compute_dispatch_group)>& done) {
  // Once the task manager has stopped, neither the callback nor the release is issued.
  if (!task_manager_runs()) return;
  compute_resources* computes = compute_resources::ptr;
  compute_dispatch_group_data* group = computes != nullptr ? computes->get_compute_group_data(handle) : nullptr;
  if (buffer != nullptr && buffer->status.load() == command_buffer_status::error) {
    log_gpu_error(handle);
    if (group != nullptr) {
      // Set before the callback runs, so that the callback can tell a failed group from a finished
      // one.
      group->failed = true;
      group->error = "the command buffer did not complete";
    }
  }
  // GPU times are read on the owning context when the buffer retires (the "compute" task of the log).
  if (group != nullptr && buffer != nullptr) group->gpu_time_ms = (buffer->gpu_end - buffer->gpu_start) * 1000.0;
  try {
    if (done) done(handle);
  } catch (const std::exception& e) {
    kavo::core::log()->error("commit_compute_backend: done exception {}", e.what());
  }
  // The release is queued after the callback, which can therefore still use the group. The pointer
  // is tested again inside the task because the compute resources may be gone when the main thread
  // gets to it.
  task_manager::ptr->enqueue_main_thread("", [handle] {
    if (compute_resources::ptr != nullptr) compute_resources::ptr->enqueue_release(handle);
  });
}

}  // namespace

bool create_compute_buffer_backend(compute_buffer_data* slot, const compute_buffer_desc& desc) {
  if (slot == nullptr || !gl_require_context("gl_compute::create_compute_buffer_backend")) return false;
  const bool from_data = desc.data.size != 0;
  // Initial data decides the length and desc.size is then ignored: 256 bytes of data with a size
  // of 1024 make a buffer of 256 bytes.
  const uint64_t length = from_data ? desc.data.size : desc.size;
  if (length == 0 || (from_data && desc.data.data == nullptr)) {
    kavo::core::log()->error("gl_compute::create_compute_buffer_backend: a buffer of 0 bytes");
    return false;
  }
  GLuint name = 0;
  glCreateBuffers(1, &name);
  const auto bytes = static_cast<GLsizeiptr>(length);
  // The storage is immutable, so its size is fixed for the buffer's life. The mapping below may
  // ask only for access granted here, hence the same bits in both calls.
  glNamedBufferStorage(name, bytes, from_data ? desc.data.data : nullptr, persistent_mapping_bits());
  void* contents = name != 0 ? glMapNamedBufferRange(name, 0, bytes, persistent_mapping_bits()) : nullptr;
  if (contents == nullptr) {
    kavo::core::log()->error("gl_compute::create_compute_buffer_backend: no mapped buffer of {} bytes", length);
    if (name != 0) glDeleteBuffers(1, &name);
    return false;
  }
  // GL leaves storage made without data undefined; the mapping is cleared so that a new buffer
  // reads as zeros.
  if (!from_data) std::memset(contents, 0, static_cast<size_t>(length));
  slot->native = name;
  slot->contents = contents;
  slot->length = length;
  return true;
}

// Copies what the mapping holds at this moment. To get a dispatch's results the caller must first
// wait until its command buffer has completed.
bool read_compute_buffer_backend(compute_buffer_data* slot, void* dst, size_t size, size_t offset) {
  if (slot == nullptr || dst == nullptr || !within(slot, size, offset, "gl_compute::read_compute_buffer_backend")) {
    return false;
  }
  std::memcpy(dst, static_cast<const uint8_t*>(slot->contents) + offset, size);
  return true;
}

// The bytes land in memory the GPU uses directly, so a dispatch still in flight on this buffer may
// see them; the caller has to order the two.
bool write_compute_buffer_backend(compute_buffer_data* slot, const void* src, size_t size, size_t offset) {
  if (slot == nullptr || src == nullptr || !within(slot, size, offset, "gl_compute::write_compute_buffer_backend")) {
    return false;
  }
  std::memcpy(static_cast<uint8_t*>(slot->contents) + offset, src, size);
  return true;
}

bool clear_compute_buffer_backend(compute_buffer_data* slot) {
  if (slot == nullptr || slot->contents == nullptr) return false;
  std::memset(slot->contents, 0, static_cast<size_t>(slot->length));
  return true;
}

void release_all_compute_buffers_backend(compute_buffer_data* slot) {
  if (slot == nullptr) return;
  delete_gl_buffer(slot->native, "gl_compute::release_all_compute_buffers_backend");
  slot->native = 0;
  // The mapping ended with the buffer. Null contents make later reads, writes and clears fail
  // instead of touching freed memory, although the length keeps its value.
  slot->contents = nullptr;
}

bool create_compute_group_backend(compute_dispatch_group_data* group, const compute_dispatch_group_desc& desc) {
  if (group == nullptr) return false;
  // The table ends at the first zero, as the dispatch lists do.
  for (int i = 0; i < compute_dispatch_group_desc::max_textures && desc.textures[i] != 0; ++i) {
    group->textures[i] = desc.textures[i];
  }
  group->single_encoder = desc.single_encoder;
  // The frame's buffer takes precedence: with use_frame_command_buffer set, a buffer in the
  // description is ignored, and outside a frame the group fails rather than falling back to it.
  if (desc.use_frame_command_buffer) {
    group->command_buffer = render_system::ptr != nullptr ? render_system::ptr->command_buffer.load() : nullptr;
  } else if (desc.command_buffer != nullptr) {
    group->command_buffer = desc.command_buffer;
  } else {
    gl_command_queue* queue = get_globals()->command_queue;
    // The main queue makes buffers only on its own context: elsewhere the caller brings its buffer.
    if (queue != nullptr && gl_current_context() != nullptr && queue->context == gl_current_context()) {
      group->command_buffer = new_command_buffer_backend(queue, "compute");
      // True only for a buffer made here; the frame's and the caller's buffers stay theirs.
      group->owns_command_buffer = group->command_buffer != nullptr;
    }
  }
  if (group->command_buffer == nullptr) {
    group->failed = true;
    group->error = "new_compute_group: no command buffer";
    kavo::core::log()->error("gl_compute::create_compute_group_backend: no command buffer for the group ({})",
                             desc.use_frame_command_buffer ? "outside a frame" : "not on the main queue's thread");
    return false;
  }
  return true;
}

// Checks everything it can before touching GL state, then binds, dispatches and unbinds the
// program. On false no work was issued and `error` says why.
bool dispatch_compute_backend(resource_system* resources, compute_data* state, compute_dispatch_group_data* group,
                              const compute_dispatch_desc& desc, const glsl_program_desc* kernel_desc,
                              const std::function<compute_buffer_data*(compute_buffer)>& buffer_of, fbstring& error) {
  if (state == nullptr || group == nullptr) {
    error = "dispatch_compute: invalid/stale compute or group";
    return false;
  }
  const int kernel = desc.kernel;
  const gl_compute_pipeline* pipeline =
      kernel >= 0 && kernel < compute_desc::max_kernels ? state->pipelines[kernel] : nullptr;
  if (pipeline == nullptr || pipeline->program == 0) {
    error = fmt::format("dispatch_compute: kernel {} of '{}' has no pipeline", kernel, state->name);
    return false;
  }
  gl_command_buffer* buffer = group->command_buffer;
  // Encoding goes to whichever context is current, so the buffer's queue must belong to it;
  // otherwise the work would land in another command stream, outside the span this buffer's fence
  // covers.
  if (buffer == nullptr || buffer->queue == nullptr || gl_current_context() == nullptr ||
      buffer->queue->context != gl_current_context()) {
    error = "dispatch_compute: not on the thread of the group's command buffer";
    return false;
  }
  // After the commit the fence is already in the stream, and later work would not be covered by
  // it.
  if (buffer->status.load() != command_buffer_status::enqueued) {
    error = "dispatch_compute: the group's command buffer is already committed";
    return false;
  }
  const bool bound = kernel_desc != nullptr ? bind_described(resources, group, desc, *kernel_desc, buffer_of, error)
                                            : bind_by_position(resources, group, desc, buffer_of, error);
  if (!bound) return false;
  // The length of -1 tells GL that the name is null-terminated. The pop below tests the same
  // condition, which keeps the two balanced.
  if (!state->name.empty()) glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, -1, state->name.c_str());
  glUseProgram(pipeline->program);
  // These are counts of work groups, not of invocations: 8 by 8 by 1 groups of a shader with a
  // local size of 8 by 8 by 1 cover 64 by 64 invocations.
  glDispatchCompute(desc.groups[0], desc.groups[1], desc.groups[2]);
  // Everything after the dispatch, CPU reads of mapped buffers after the fence included, sees its writes.
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  glUseProgram(0);
  if (!state->name.empty()) glPopDebugGroup();
  return true;
}

bool commit_compute_backend(compute_dispatch_group handle, compute_dispatch_group_data* group,
                            std::function<void(compute_dispatch_group)> done) {
  if (group == nullptr || group->command_buffer == nullptr) return false;
  gl_command_buffer* buffer = group->command_buffer;
  // Filed before the commit because handlers are refused afterwards. If filing fails, `done` is
  // not called and the group is not released from here.
  const bool filed = add_completed_handler(buffer, [handle, done = std::move(done)](gl_command_buffer* completed) {
    complete_group(handle, completed, done);
  });
  if (!filed) return false;
  const bool frame_buffer = render_system::ptr != nullptr && render_system::ptr->command_buffer.load() == buffer;
  // The frame's buffer is committed with the frame; a failed commit has run the handler already.
  if (!frame_buffer) commit_command_buffer(buffer);
  // True means that the handler was filed, not that the work succeeded; a failure reaches `done`
  // through the group's `failed` flag.
  return true;
}

int32_t max_threads_per_threadgroup_x_backend(const compute_data*, int, bool) {
  // GL core has no execution width to ask; 64 is the width the callers plan with.
  return 64;
}

// Answers 512 unless a query is asked for and possible. The queried value is a limit of the
// current context, so it is the same for each valid kernel.
int32_t max_total_threads_per_threadgroup_backend(const compute_data* state, int kernel, bool query) {
  if (!query || state == nullptr || kernel < 0 || kernel >= compute_desc::max_kernels ||
      state->pipelines[kernel] == nullptr || gl_current_context() == nullptr) {
    return 512;
  }
  GLint invocations = 0;
  glGetIntegerv(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS, &invocations);
  return invocations > 0 ? invocations : 512;
}

// Reads the local size the kernel's shader was linked with; on false `size` is left untouched.
// With a local size of 8 by 8, covering 100 by 50 elements takes 13 by 7 groups, both rounded up.
bool compute_local_size_backend(const compute_data* state, int kernel, uint32_t (&size)[3]) {
  if (state == nullptr || kernel < 0 || kernel >= compute_desc::max_kernels || state->pipelines[kernel] == nullptr ||
      gl_current_context() == nullptr) {
    return false;
  }
  GLint local[3] = {0, 0, 0};
  glGetProgramiv(state->pipelines[kernel]->program, GL_COMPUTE_WORK_GROUP_SIZE, local);
  for (int i = 0; i < 3; ++i) size[i] = static_cast<uint32_t>(local[i]);
  return true;
}

}  // namespace kavo::system
