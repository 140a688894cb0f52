/*
 * Copies the host's texture through to its output and, for a frame to be published, dispatches a
 * compute program that writes the small frame into a leased buffer. run_compact finds the share
 * group of the current context, makes the group's missing objects, dispatches, sets a fence and
 * passes a job to the group's completion thread, or finishes the job itself when there is no such
 * thread. Render, attach, detach and release calls share the list of groups under lock_. Once
 * release has run, compactions and attaches return without work.
 */
#include "OFX/src/GLProcessor.h"

#include <epoxy/gl.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "OFX/src/gl/compact_kernel.h"
#include "OFX/src/gl/gl_compaction.h"
#include "OFX/src/gl/gl_share_group.h"
#include "OFX/src/gl/gl_side_context.h"
#include "OFX/src/gl/gl_test_switches.h"
#include "core/log/logger.h"

using kavo::core::log;

namespace {

// Both flags are process-wide: one message stands for every group and every processor, and a
// reload within the same process image doesn't repeat it.
std::atomic<bool> g_no_side_context_logged{false};
std::atomic<bool> g_dispatch_failure_logged{false};

// Run before a group of GL calls, so that the glGetError after them reports their failure and not
// one left behind by the host.
void clear_gl_errors() {
  // A bounded drain: a lost context may report errors for ever.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// The host's bindings that a compaction changes, put back as they were: the host renders on with them.
struct host_binding_guard {
  GLint program = 0;
  GLint active_unit = 0;
  GLint texture = 0;
  GLint sampler = 0;
  GLint storage = 0;
  host_binding_guard() {
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active_unit);
    // The texture and sampler queries below answer for the active unit, so the host's unit is read
    // first and unit 0 selected after it.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
    glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, 0, &storage);
  }
  ~host_binding_guard() {
    glUseProgram(static_cast<GLuint>(program));
    // Unit 0 is still active here, so the texture goes back where it was read; the host's own
    // active unit must therefore be restored last.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glBindSampler(0, static_cast<GLuint>(sampler));
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLuint>(storage));
    glActiveTexture(static_cast<GLenum>(active_unit));
  }
  host_binding_guard(const host_binding_guard&) = delete;
  host_binding_guard& operator=(const host_binding_guard&) = delete;
};

// A sampler object overrides the filter and wrap settings of the texture bound to its unit, so the
// host's texture needs no change. On failure it returns 0, and the next compaction of the group
// tries again.
GLuint make_nearest_sampler() {
  GLuint sampler = 0;
  glCreateSamplers(1, &sampler);
  if (sampler == 0) return 0;
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return sampler;
}

// The text goes through "%s", so a percent sign in a shader log isn't read as a format. Text
// longer than the buffer is cut and still terminated.
void write_gl_error(char* error, size_t capacity, const std::string& text) {
  if (error != nullptr && capacity > 0) std::snprintf(error, capacity, "%s", text.c_str());
}

}  // namespace

GLProcessor::GLProcessor()
    : ProcessorBase(kavo::network::pixel_format::BGRA_2_10_10_10),
      label_prefix_("KavoDisplay share group " +
                    std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "/") {}

GLProcessor::~GLProcessor() { release(); }

// Tries the groups that already know this context handle, then probes the remaining groups, then
// makes a new one. Everything is decided by group_is_current, which asks the context itself; the
// handle just puts the likely group first. The caller must hold lock_ and have the host's context
// current.
std::shared_ptr<gl_share_group> GLProcessor::group_for_current_context(char* error, size_t capacity) {
  void* native = current_host_context();
  if (native == nullptr) {
    write_gl_error(error, capacity, "GLProcessor: no OpenGL context is current on the render thread");
    return nullptr;
  }
  // The handle is a hint: a host may destroy a context and get its handle again for another group.
  for (const auto& group : groups_) {
    if (group->host_contexts.count(native) == 0) continue;
    if (group_is_current(*group)) return group;
    group->host_contexts.erase(native);
  }
  // A handle not seen before may still belong to a known group, since a host can render from
  // several contexts that share objects. It is noted, so the next render finds the group in the
  // first loop.
  for (const auto& group : groups_) {
    if (!group_is_current(*group)) continue;
    group->host_contexts.insert(native);
    return group;
  }
  // The number is used up even if the group can't be made, so no two attempts carry the same
  // label.
  const uint64_t id = next_group_++;
  std::shared_ptr<gl_share_group> group = make_share_group(id, label_prefix_ + std::to_string(id));
  if (!group) {
    write_gl_error(error, capacity, "GLProcessor: the host's OpenGL context made no buffer");
    return nullptr;
  }
  group->host_contexts.insert(native);
  std::string why;
  // A missing side context doesn't fail the group: completion stays null, and run_compact then
  // finishes its frames on the render thread. The reason is kept in why for the warning below.
  if (auto side = make_side_context(why)) {
    // Read before the move, which leaves side empty.
    const char* kind = side->kind();
    group->completion = gl_completion_thread::start(std::move(side));
    if (group->completion)
      log()->info("GLProcessor: share group {} gets a completion thread with a {} context of its own", id, kind);
    else
      why = std::string("its ") + kind + " context cannot be made current on its thread";
  }
  if (!group->completion && !g_no_side_context_logged.exchange(true))
    log()->warn("GLProcessor: no OpenGL context of its own beside the host's ({}); renders wait for their own "
                "compactions",
                why);
  gl_sharing_output::allowed();  // a sandboxed host gets no sharing output: said once
  groups_.push_back(group);
  return group;
}

// A missing texture returns without a message, while a size mismatch is reported. The check covers
// both textures because the copy has no scaling.
void GLProcessor::run_display(void*, const float* source, float* destination, int width, int height, char* error,
                              size_t capacity) {
  if (source == nullptr || destination == nullptr) return;
  gl_texture_image from = *as_texture_image(source);
  gl_texture_image to = *as_texture_image(destination);
  if (from.width != width || from.height != height || to.width != width || to.height != height) {
    write_gl_error(error, capacity, "GLProcessor::run_display: the textures are not of the frame's size");
    return;
  }
  copy_frame(from, to, error, capacity);
}

// This call has no way to report a reason, so the text of a failed copy is discarded.
void GLProcessor::copy_in_out(void* queue, const float* source, float* destination, int width, int height) {
  char ignored[256] = {};
  run_display(queue, source, destination, width, height, ignored, sizeof(ignored));
}

// Copies level 0 of the whole texture. Both sizes must be equal and positive and both names
// non-zero.
bool GLProcessor::copy_frame(const gl_texture_image& source, const gl_texture_image& output, char* error,
                             size_t capacity) {
  if (source.texture == 0 || output.texture == 0 || source.width <= 0 || source.height <= 0 ||
      source.width != output.width || source.height != output.height) {
    write_gl_error(error, capacity, "GLProcessor::copy_frame: the output texture is not of the source's size");
    return false;
  }
  clear_gl_errors();
  glCopyImageSubData(source.texture, source.target, 0, 0, 0, 0, output.texture, output.target, 0, 0, 0, 0,
                     source.width, source.height, 1);
  if (const GLenum failure = glGetError(); failure != GL_NO_ERROR) {
    char text[128];
    // The code is printed in hex, as the GL headers list it: GL_INVALID_OPERATION appears as
    // 0x502.
    std::snprintf(text, sizeof(text), "GLProcessor::copy_frame: the texture copy failed (GL error 0x%x)", failure);
    write_gl_error(error, capacity, text);
    return false;
  }
  return true;
}

// The completion runs only for a job that reaches the completion thread or finish_compaction. On
// the earlier returns it is destroyed unrun, with a reason in error for some of them and a log
// line for a failed dispatch.
void GLProcessor::run_compact(void* queue, const frame_view& input, uint8_t* output, int small_width,
                              int small_height, int bytes_per_pixel, char* error, size_t capacity,
                              std::function<void()> completion) {
  if (input.pixels == nullptr || output == nullptr || small_width <= 0 || small_height <= 0) return;
  if (bytes_per_pixel != 4) {
    write_gl_error(error, capacity, "GLProcessor::run_compact: only packed 10-bit words (4 bytes per pixel) are made");
    return;
  }
  const gl_texture_image frame = *as_texture_image(input.pixels);
  const auto* call = static_cast<const gl_render_call*>(queue);
  if (frame.target != GL_TEXTURE_2D || frame.width <= 0 || frame.height <= 0) {
    write_gl_error(error, capacity, "GLProcessor::run_compact: the frame is no 2D texture");
    return;
  }
  gl_compaction job;
  std::shared_ptr<gl_share_group> group;
  {
    // Held through the dispatch, not just the lookup: the program's uniforms are shared by the
    // contexts of the group, and another render could otherwise set its sizes between this
    // render's uniform call and its dispatch.
    std::lock_guard guard(lock_);
    if (released_) return;
    group = group_for_current_context(error, capacity);
    if (!group) return;
    // A failed build leaves program at 0, so the next render tries again and reports the reason
    // again.
    if (group->program == 0) {
      std::string why;
      group->program = build_compact_kernel(why);
      if (group->program == 0) {
        write_gl_error(error, capacity, "GLProcessor::run_compact: CompactKernel does not build: " + why);
        return;
      }
    }
    if (group->sampler == 0) group->sampler = make_nearest_sampler();
    // The sharing output is acquired at the first render that asks for it and then kept by the
    // group; a render that doesn't ask leaves job.sharing unset below.
    if (call != nullptr && call->texture_sharing && !group->sharing) group->sharing = gl_sharing_output::acquire();

    clear_gl_errors();
    // One 4-byte word per pixel: 640 by 360 needs 921600 bytes. The factors are widened first, so
    // the product isn't computed in int.
    const size_t bytes = static_cast<size_t>(small_width) * static_cast<size_t>(small_height) * 4;
    job.words = group->words->take(bytes);
    if (job.words.name() == 0) {
      write_gl_error(error, capacity, "GLProcessor::run_compact: no storage buffer for the words");
      return;
    }
    {
      // The scope ends right after the dispatch, so the host's bindings are back before the
      // barrier and on each path that follows.
      const host_binding_guard bindings;
      glUseProgram(group->program);
      glBindTextureUnit(0, frame.texture);
      glBindSampler(0, group->sampler);
      glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, job.words.name());
      glProgramUniform4ui(group->program, compact_kernel_sizes_location, static_cast<GLuint>(small_width),
                          static_cast<GLuint>(small_height), static_cast<GLuint>(frame.width),
                          static_cast<GLuint>(frame.height));
      // A test switch that raises a GL error on purpose, to drive the failure branch below.
      if (gl_faults().gl_error_in_compaction.load()) glBindBufferBase(GL_TEXTURE_2D, 0, 0);  // GL_INVALID_ENUM
      // Rounds the group count up so that the last columns are covered: with a local size of 64, a
      // width of 100 would give (100 + 63) / 64 = 2 groups. Vertically there is one group per row.
      glDispatchCompute((static_cast<GLuint>(small_width) + compact_kernel_local_size - 1) / compact_kernel_local_size,
                        static_cast<GLuint>(small_height), 1);
    }
    // The completion thread reads the words back with a buffer read: that is the barrier its reads need.
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    // The fence comes after the dispatch and the barrier, so its signal covers both. The flush
    // sends it to the GPU; without it, a wait from another context might never end.
    job.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    // The error queue was emptied before the buffer was taken, so this one check covers the calls
    // from there to the flush.
    if (const GLenum failure = glGetError(); failure != GL_NO_ERROR || job.fence == nullptr) {
      if (job.fence != nullptr) glDeleteSync(job.fence);
      job.fence = nullptr;
      if (!g_dispatch_failure_logged.exchange(true))
        log()->error("GLProcessor::run_compact: the compaction failed (GL error 0x{:x}); its frame is not sent "
                     "(logged once)",
                     failure);
      return;  // the lease gives the buffer back; the completion is dropped unrun
    }
    // The words are written here after this call may have returned, so the memory must stay valid
    // until the completion has run.
    job.host_buffer = output;
    job.width = small_width;
    job.height = small_height;
    if (call != nullptr && call->texture_sharing) job.sharing = group->sharing;
    job.completion = std::move(completion);
    if (group->completion) {
      group->completion->post(std::move(job));
      return;
    }
  }
  // No context of the plug-in's own: this render finishes its frame itself, outside the lock.
  finish_compaction(job);
}

// Makes the group before the first render needs it. A failure is ignored here, since the next
// compaction looks for the group again and reports it then.
void GLProcessor::context_attached() {
  std::lock_guard guard(lock_);
  if (released_) return;
  char ignored[256] = {};
  group_for_current_context(ignored, sizeof(ignored));
}

// Forgets the current context in its group and frees the group if that was the last one. The group
// leaves the list under lock_ and is torn down outside it, so renders in other groups don't wait
// for the drain.
void GLProcessor::context_detached() {
  std::shared_ptr<gl_share_group> gone;
  {
    std::lock_guard guard(lock_);
    void* native = current_host_context();
    if (native == nullptr) return;
    for (auto it = groups_.begin(); it != groups_.end(); ++it) {
      gl_share_group& group = **it;
      if (!group_is_current(group)) continue;
      group.host_contexts.erase(native);
      if (group.host_contexts.empty()) {
        // The copy keeps the group alive past the erase, which would otherwise drop the list's
        // reference to it.
        gone = *it;
        groups_.erase(it);
      }
      break;
    }
  }
  if (!gone) return;
  // The group's last host context, current here: its frames in flight end first, then its objects go.
  if (gone->completion) {
    // Queued frames still use the group's objects, so they are drained before the deletion. stop
    // gets an empty callback because the objects are deleted below, in the host's context.
    gone->completion->drain();
    gone->completion->stop({});
  }
  delete_group_objects(*gone);
  log()->info("GLProcessor: share group {} freed as its last host context detached", gone->id);
}

// Takes the whole list in one step and sets released_, so a second call, such as the destructor's,
// does nothing and a late render makes no new group.
void GLProcessor::release() {
  std::vector<std::shared_ptr<gl_share_group>> groups;
  {
    std::lock_guard guard(lock_);
    if (released_) return;
    released_ = true;
    groups.swap(groups_);
  }
  for (const auto& group : groups) {
    if (group->completion) {
      // The callback holds its own reference to the group, so the objects it deletes stay
      // reachable until it has run.
      group->completion->stop([group] { delete_group_objects(*group); });
    } else {
      log()->info("GLProcessor: share group {} has no context of the plug-in's own; its objects stay with the host's "
                  "context",
                  group->id);
    }
  }
}
