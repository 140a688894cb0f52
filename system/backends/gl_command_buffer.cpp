/*
 * Command buffers bracket a stretch of GL work, close it with a fence and are reused by their
 * queue once it has completed. new_command_buffer_backend retires finished buffers, then takes an
 * idle or new one; commit_command_buffer fences it and hands it to the completion watcher. After
 * completion, the next retire_command_buffers reads the GPU times, runs the retired handlers and
 * puts the buffer back into `idle`. GL calls stay on the queue's own context, while `status`,
 * `done` and the queue's mutex carry state between threads.
 */
#include "system/backends/gl_command_buffer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <exception>

#include "core/log/logger.h"
#include "system/backends/gl_completion_watcher.h"
#include "system/backends/gl_render_pass_objects.h"
#include "system/backends/gl_sync_point.h"
#include "system/backends/gl_texture_writers.h"
#include "system/backends/gl_thread_context.h"
#include "system/clock/clock.h"
#include "system/clock/gpu_task_log.h"
#include "system/gpu/system_globals.h"

namespace kavo::system {
namespace {

std::atomic<uint32_t> g_next_queue_id{1};
// Starts at 1, so the serial 0 given to a new use means it has not been committed.
std::atomic<uint64_t> g_next_commit_serial{1};

// Guards the two values below, which are measured once and then shared by the whole process.
std::mutex g_clock_mutex;
bool g_clock_measured = false;
int64_t g_clock_offset_ns = 0;  // process clock minus GL clock

// The watcher sets the status before the handlers run and `done` after them.
bool completion_begun(const gl_command_buffer* buffer) {
  const command_buffer_status status = buffer->status.load();
  return status == command_buffer_status::completed || status == command_buffer_status::error;
}

// Query objects are not shared between contexts, even within a share group, so a queue's buffers
// can be handled only where the queue was made.
bool owned_here(const gl_command_queue* queue, const char* where) {
  if (!gl_require_context(where)) return false;
  if (queue->context != gl_current_context()) {
    kavo::core::log()->error("{}: queue '{}' belongs to another context", where, queue->label);
    return false;
  }
  return true;
}

// Reads this use's GPU times once (the queries are the owning context's).
void read_times(gl_command_buffer& buffer) {
  // Skips buffers that were read already, were not timed or have no queries. A buffer that failed
  // or was never committed is skipped by the next test, as its end query may have no result.
  if (buffer.times_read || !buffer.timed || buffer.timestamp_queries[0] == 0) return;
  if (buffer.status.load() != command_buffer_status::completed) return;
  GLuint64 start = 0;
  GLuint64 end = 0;
  // The fence has signalled, so both results are there: these calls do not stall.
  glGetQueryObjectui64v(buffer.timestamp_queries[0], GL_QUERY_RESULT, &start);
  glGetQueryObjectui64v(buffer.timestamp_queries[1], GL_QUERY_RESULT, &end);
  buffer.gpu_start = gl_timestamp_to_process_seconds(start);
  buffer.gpu_end = gl_timestamp_to_process_seconds(end);
  buffer.times_read = true;
}

// Exceptions are caught for each handler, so one that throws a standard exception does not keep
// the later ones from running.
void run_handlers(gl_command_buffer& buffer, const fbvector<completed_handler>& handlers, const char* where) {
  for (const auto& handler : handlers) {
    try {
      if (handler) handler(&buffer);
    } catch (const std::exception& e) {
      kavo::core::log()->error("{} handler exception {}", where, e.what());
    }
  }
}

// The end of a use: the task log entry, the retired handlers, the fence. The queries stay for the next
// use.
void finish_use(gl_command_buffer& buffer) {
  // The times are read first, so the log entry and the retired handlers can use them. The fence
  // goes last, after the handlers have run.
  read_times(buffer);
  if (buffer.times_read && !buffer.label.empty()) {
    log_gpu_task(buffer.label.c_str(), buffer.gpu_start, buffer.gpu_end, buffer.profiler_color);
  }
  run_handlers(buffer, buffer.retired_handlers, "gl_command_buffer::retire");
  buffer.retired_handlers.clear();  // keeps the capacity
  if (buffer.sync_point != nullptr) {
    // The sync point and the buffer refer to the same fence, so just one of the two branches may
    // delete it.
    retire_sync_point(*buffer.sync_point);  // deletes the fence it shares with the buffer
  } else if (buffer.fence != nullptr) {
    glDeleteSync(static_cast<GLsync>(buffer.fence));
  }
  buffer.fence = nullptr;
  buffer.completed_handlers.clear();  // keeps the capacity
}

// Takes the buffer off its context's list of buffers still being encoded.
void forget_open(gl_command_buffer* buffer) {
  gl_context* context = buffer->queue != nullptr ? buffer->queue->context : nullptr;
  if (context != nullptr) std::erase(context->open_buffers, buffer);
}

// Runs the handlers where no watcher can: the buffer never reaches the GPU's completion.
void fail_here(gl_command_buffer& buffer) {
  // Follows the order of a normal completion: status, sync point, handlers, then `done`. Waiters
  // are released last, so they find the handlers finished.
  buffer.status.store(command_buffer_status::error);
  if (buffer.sync_point != nullptr) complete_sync_point(*buffer.sync_point);
  run_handlers(buffer, buffer.completed_handlers, "gl_command_buffer::commit");
  std::lock_guard lock(buffer.done_mutex);
  buffer.done = true;
  buffer.done_cv.notify_all();
}

// Reuses the most recently retired buffer or makes a new one. `owned` holds the buffers through
// pointers, so their addresses stay valid when the list grows. A caller's old pointer may stand
// for a new use once the earlier use was retired.
gl_command_buffer* take_buffer(gl_command_queue* queue) {
  if (!queue->idle.empty()) {
    gl_command_buffer* reused = queue->idle.back();
    queue->idle.pop_back();
    return reused;
  }
  auto made = std::make_unique<gl_command_buffer>();
  made->queue = queue;
  glCreateQueries(GL_TIMESTAMP, 2, made->timestamp_queries);
  queue->owned.push_back(std::move(made));
  return queue->owned.back().get();
}

}  // namespace

gl_command_queue* new_command_queue_backend(const char* label) {
  // The current context becomes the queue's context for good, and later calls on the queue must be
  // made with it current.
  if (!gl_require_context("gl_command_queue::new_command_queue_backend")) return nullptr;
  auto* queue = new gl_command_queue;
  queue->id = g_next_queue_id.fetch_add(1);
  queue->context = gl_current_context();
  queue->owner = std::this_thread::get_id();
  queue->label = label != nullptr ? label : "";
  return queue;
}

void release_command_queue_backend(gl_command_queue* queue) {
  if (queue == nullptr) return;
  if (!owned_here(queue, "gl_command_queue::release_command_queue_backend")) return;
  fbvector<gl_command_buffer*> in_use;
  {
    // The list is moved out under the lock, so the waits and handlers below run without holding
    // the mutex.
    std::lock_guard lock(queue->mutex);
    in_use.swap(queue->in_use);
  }
  for (gl_command_buffer* buffer : in_use) {
    // A buffer still open was never committed, so no completion would come and waiting for it
    // would block forever.
    if (buffer->status.load() != command_buffer_status::enqueued) wait_until_completed(buffer);
    forget_open(buffer);
    finish_use(*buffer);
  }
  for (auto& buffer : queue->owned) {
    // The buffers are idle or finished by now, so their queries can go while the context is still
    // current.
    if (buffer->timestamp_queries[0] != 0) glDeleteQueries(2, buffer->timestamp_queries);
  }
  if (gl_completion_watcher* watcher = get_globals()->completion_watcher) watcher->forget_queue(queue);
  delete queue;
}

gl_command_buffer* new_command_buffer_backend(gl_command_queue* queue, const char* label,
                                              command_buffer_timing timing) {
  if (queue == nullptr) {
    kavo::core::log()->error("gl_command_buffer::new_command_buffer_backend: no queue");
    return nullptr;
  }
  if (!owned_here(queue, "gl_command_buffer::new_command_buffer_backend")) return nullptr;
  // Finished buffers are collected before one is taken, which lets a steady stream run on a few
  // buffers instead of adding one per use.
  retire_command_buffers(queue);
  gl_command_buffer* buffer = take_buffer(queue);
  buffer->label = label != nullptr ? label : "";
  buffer->profiler_color = 0xffffffffu;
  buffer->fence = nullptr;
  buffer->commit_serial = 0;
  buffer->encode_error = false;
  buffer->timed = timing == command_buffer_timing::timed;
  buffer->times_read = false;
  buffer->gpu_start = buffer->gpu_end = 0.0;
  {
    // Cleared under the mutex that waiters use; otherwise a wait on this use could return at once
    // with the previous use's result.
    std::lock_guard lock(buffer->done_mutex);
    buffer->done = false;
  }
  // A texture written by the previous use still holds that use's point: it keeps it, this use gets one
  // of its own. Only then is a point made; in a steady stream the old one is free again.
  if (buffer->sync_point == nullptr || buffer->sync_point.use_count() > 1) {
    buffer->sync_point = std::make_shared<gpu_sync_point>();
  }
  reopen_sync_point(*buffer->sync_point, queue->context);
  // The GPU writes the start time when it reaches this point in the command stream, so it must be
  // issued before the work being timed.
  if (buffer->timed) glQueryCounter(buffer->timestamp_queries[0], GL_TIMESTAMP);
  buffer->status.store(command_buffer_status::enqueued);
  queue->context->open_buffers.push_back(buffer);
  std::lock_guard lock(queue->mutex);
  queue->in_use.push_back(buffer);
  return buffer;
}

bool add_completed_handler(gl_command_buffer* buffer, completed_handler handler) {
  if (buffer == nullptr || !handler) return false;
  // After the commit the watcher may already be running the handlers, so the list must not grow
  // any more.
  if (buffer->status.load() != command_buffer_status::enqueued) {
    kavo::core::log()->error("gl_command_buffer::add_completed_handler: '{}' is already committed", buffer->label);
    return false;
  }
  buffer->completed_handlers.push_back(std::move(handler));
  return true;
}

bool add_retired_handler(gl_command_buffer* buffer, completed_handler handler) {
  if (buffer == nullptr || !handler) return false;
  if (buffer->status.load() != command_buffer_status::enqueued) {
    kavo::core::log()->error("gl_command_buffer::add_retired_handler: '{}' is already committed", buffer->label);
    return false;
  }
  buffer->retired_handlers.push_back(std::move(handler));
  return true;
}

bool commit_command_buffer(gl_command_buffer* buffer) {
  if (buffer == nullptr) return false;
  if (!owned_here(buffer->queue, "gl_command_buffer::commit")) return false;
  if (buffer->status.load() != command_buffer_status::enqueued) {
    kavo::core::log()->error("gl_command_buffer::commit: '{}' is already committed", buffer->label);
    return false;
  }
  // The end time is queued behind the work and ahead of the fence, so a signalled fence means this
  // result is ready too.
  if (buffer->timed) glQueryCounter(buffer->timestamp_queries[1], GL_TIMESTAMP);
  // Only the failures that make a command buffer fail; other GL errors were logged by the debug output
  // where they happened.
  for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
    // The error is just recorded; the commit goes on, so the buffer still gets its fence and its
    // handlers still run. The loop takes out all pending errors, so they are not blamed on the
    // next buffer.
    if (error == GL_OUT_OF_MEMORY || error == GL_CONTEXT_LOST) buffer->encode_error = true;
  }
  mark_render_pass_uniforms();  // before the buffer's own fence, so both are flushed below
  buffer->fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // Without the flush the fence could stay in this context's queue, and a wait on it from another
  // thread might not end.
  glFlush();
  buffer->commit_serial = g_next_commit_serial.fetch_add(1);
  forget_open(buffer);
  if (buffer->fence != nullptr) fence_sync_point(*buffer->sync_point, buffer->fence);
  sweep_loose_fences();
  // Set before the buffer is submitted, because the watcher may complete it right away and a later
  // store would overwrite that result.
  buffer->status.store(command_buffer_status::committed);
  gl_completion_watcher* watcher = get_globals()->completion_watcher;
  if (buffer->fence == nullptr || watcher == nullptr || !watcher->submit(buffer)) {
    kavo::core::log()->error("gl_command_buffer::commit: '{}' cannot complete ({})", buffer->label,
                             buffer->fence == nullptr ? "no fence" : "no completion watcher");
    // The handlers run here on the calling thread, so waiters are released although the buffer
    // could not be watched.
    fail_here(*buffer);
    return false;
  }
  return true;
}

bool wait_until_completed(gl_command_buffer* buffer) {
  if (buffer == nullptr) return false;
  std::unique_lock lock(buffer->done_mutex);
  // Waits for `done` and not for the status, so the completed handlers have finished when this
  // returns. A buffer that is not committed would keep the caller waiting.
  buffer->done_cv.wait(lock, [buffer] { return buffer->done; });
  return buffer->status.load() == command_buffer_status::completed;
}

bool is_command_buffer_done(gl_command_buffer* buffer) {
  if (buffer == nullptr) return false;
  std::lock_guard lock(buffer->done_mutex);
  return buffer->done;
}

bool is_command_buffer_open(const gl_command_buffer* buffer) {
  if (buffer == nullptr) return false;
  const command_buffer_status status = buffer->status.load();
  return status == command_buffer_status::not_enqueued || status == command_buffer_status::enqueued;
}

bool read_command_buffer_gpu_times(gl_command_buffer* buffer, double& start, double& end) {
  if (buffer == nullptr) return false;
  // The status changes before the handlers have run, so a buffer caught in between is waited for
  // briefly. One still on the GPU gives false without a wait, and `start` and `end` stay
  // unchanged.
  if (completion_begun(buffer)) wait_until_completed(buffer);
  if (!is_command_buffer_done(buffer)) return false;
  if (!owned_here(buffer->queue, "gl_command_buffer::read_command_buffer_gpu_times")) return false;
  read_times(*buffer);
  if (!buffer->times_read) return false;
  start = buffer->gpu_start;
  end = buffer->gpu_end;
  return true;
}

void retire_command_buffers(gl_command_queue* queue, bool finishing) {
  if (queue == nullptr || !owned_here(queue, "gl_command_buffer::retire_command_buffers")) return;
  // The lock is held while retired handlers run, so such a handler must not create or retire
  // buffers on the same queue.
  std::lock_guard lock(queue->mutex);
  if (finishing) {
    for (gl_command_buffer* buffer : queue->in_use) {
      // With `finishing`, buffers whose handlers are still running are waited for and retired in
      // this pass. Buffers the GPU has not finished are left alone.
      if (completion_begun(buffer)) wait_until_completed(buffer);
    }
  }
  // Compacts the list in place and keeps its order. With A and C done in A, B, C, D, the loop
  // moves B and D to the front and the erase drops the two places behind them.
  auto keep = queue->in_use.begin();
  for (gl_command_buffer* buffer : queue->in_use) {
    if (is_command_buffer_done(buffer)) {
      finish_use(*buffer);
      queue->idle.push_back(buffer);
    } else {
      *keep++ = buffer;
    }
  }
  queue->in_use.erase(keep, queue->in_use.end());
}

void measure_gl_clock_offset() {
  // Without a context nothing is measured, and a later call that has one can still do it.
  if (gl_current_context() == nullptr) return;
  std::lock_guard lock(g_clock_mutex);
  if (g_clock_measured) return;
  GLint64 gl_now = 0;
  glGetInteger64v(GL_TIMESTAMP, &gl_now);
  const auto process_now = static_cast<int64_t>(clock::now_ns());
  // The difference is signed because either clock may be ahead. If GL shows 5,000,000,000 ns when
  // the process clock shows 2,000,000,000, the offset is -3,000,000,000, and a GL time of
  // 5,500,000,000 becomes 2.5 seconds.
  g_clock_offset_ns = process_now - static_cast<int64_t>(gl_now);
  g_clock_measured = true;
}

double gl_timestamp_to_process_seconds(uint64_t gl_nanoseconds) {
  // Takes and releases the clock mutex itself, so it must be called before the lock below. If
  // nothing could be measured, the offset stays 0 and the GL time is merely converted to seconds.
  measure_gl_clock_offset();
  int64_t offset = 0;
  {
    std::lock_guard lock(g_clock_mutex);
    offset = g_clock_offset_ns;
  }
  // The sum is made in whole nanoseconds and scaled afterwards, which keeps precision that large
  // values would lose as doubles.
  return static_cast<double>(static_cast<int64_t>(gl_nanoseconds) + offset) * 1e-9;
}

}  // namespace kavo::system
