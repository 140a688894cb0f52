#include "system/backends/gl_command_buffer.h"

#include <epoxy/gl.h>

#include <exception>

#include "core/log/logger.h"
#include "system/backends/gl_completion_watcher.h"
#include "system/backends/gl_thread_context.h"
#include "system/clock/gpu_task_log.h"
#include "system/gpu/system_globals.h"

namespace kavo::system {
namespace {

std::atomic<uint32_t> g_next_queue_id{1};

bool is_done(gl_command_buffer& buffer) {
  std::lock_guard lock(buffer.done_mutex);
  return buffer.done;
}

bool owned_here(const gl_command_queue* queue, const char* where) {
  if (!gl_require_context(where)) return false;
  if (queue->context != gl_current_context()) {
    kavo::core::log()->error("{}: queue '{}' belongs to another context", where, queue->label);
    return false;
  }
  return true;
}

void free_gl_objects(gl_command_buffer& buffer) {
  if (buffer.timestamp_queries[0] != 0) {
    GLuint64 start = 0;
    GLuint64 end = 0;
    if (buffer.status.load() == command_buffer_status::completed) {
      glGetQueryObjectui64v(buffer.timestamp_queries[0], GL_QUERY_RESULT, &start);
      glGetQueryObjectui64v(buffer.timestamp_queries[1], GL_QUERY_RESULT, &end);
      buffer.gpu_start = static_cast<double>(start) * 1e-9;
      buffer.gpu_end = static_cast<double>(end) * 1e-9;
      if (!buffer.label.empty()) log_gpu_task(buffer.label.c_str(), buffer.gpu_start, buffer.gpu_end, 0xffffffffu);
    }
    glDeleteQueries(2, buffer.timestamp_queries);
    buffer.timestamp_queries[0] = buffer.timestamp_queries[1] = 0;
  }
  if (buffer.fence != nullptr) {
    glDeleteSync(static_cast<GLsync>(buffer.fence));
    buffer.fence = nullptr;
  }
}

// Runs the handlers where no watcher can: the buffer never reaches the GPU's completion.
void fail_here(gl_command_buffer& buffer) {
  buffer.status.store(command_buffer_status::error);
  for (auto& handler : buffer.completed_handlers) {
    try {
      if (handler) handler(&buffer);
    } catch (const std::exception& e) {
      kavo::core::log()->error("gl_command_buffer::commit handler exception {}", e.what());
    }
  }
  std::lock_guard lock(buffer.done_mutex);
  buffer.done = true;
  buffer.done_cv.notify_all();
}

}  // namespace

gl_command_queue* new_command_queue_backend(const char* label) {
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
  std::deque<std::unique_ptr<gl_command_buffer>> buffers;
  {
    std::lock_guard lock(queue->mutex);
    buffers.swap(queue->buffers);
  }
  for (auto& buffer : buffers) {
    if (buffer->status.load() != command_buffer_status::enqueued) wait_until_completed(buffer.get());
    free_gl_objects(*buffer);
  }
  delete queue;
}

gl_command_buffer* new_command_buffer_backend(gl_command_queue* queue, const char* label) {
  if (queue == nullptr) {
    kavo::core::log()->error("gl_command_buffer::new_command_buffer_backend: no queue");
    return nullptr;
  }
  if (!owned_here(queue, "gl_command_buffer::new_command_buffer_backend")) return nullptr;
  retire_command_buffers(queue);
  auto buffer = std::make_unique<gl_command_buffer>();
  buffer->queue = queue;
  buffer->label = label != nullptr ? label : "";
  glCreateQueries(GL_TIMESTAMP, 2, buffer->timestamp_queries);
  glQueryCounter(buffer->timestamp_queries[0], GL_TIMESTAMP);
  buffer->status.store(command_buffer_status::enqueued);
  gl_command_buffer* result = buffer.get();
  std::lock_guard lock(queue->mutex);
  queue->buffers.push_back(std::move(buffer));
  return result;
}

bool add_completed_handler(gl_command_buffer* buffer, completed_handler handler) {
  if (buffer == nullptr || !handler) return false;
  if (buffer->status.load() != command_buffer_status::enqueued) {
    kavo::core::log()->error("gl_command_buffer::add_completed_handler: '{}' is already committed", buffer->label);
    return false;
  }
  buffer->completed_handlers.push_back(std::move(handler));
  return true;
}

bool commit_command_buffer(gl_command_buffer* buffer) {
  if (buffer == nullptr) return false;
  if (!owned_here(buffer->queue, "gl_command_buffer::commit")) return false;
  if (buffer->status.load() != command_buffer_status::enqueued) {
    kavo::core::log()->error("gl_command_buffer::commit: '{}' is already committed", buffer->label);
    return false;
  }
  glQueryCounter(buffer->timestamp_queries[1], GL_TIMESTAMP);
  // Only the failures Metal reports through the buffer's status; other GL errors were logged by the
  // debug output where they happened.
  for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
    if (error == GL_OUT_OF_MEMORY || error == GL_CONTEXT_LOST) buffer->encode_error = true;
  }
  buffer->fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  buffer->status.store(command_buffer_status::committed);
  gl_completion_watcher* watcher = get_globals()->completion_watcher;
  if (buffer->fence == nullptr || watcher == nullptr || !watcher->submit(buffer)) {
    kavo::core::log()->error("gl_command_buffer::commit: '{}' cannot complete ({})", buffer->label,
                             buffer->fence == nullptr ? "no fence" : "no completion watcher");
    fail_here(*buffer);
    return false;
  }
  return true;
}

bool wait_until_completed(gl_command_buffer* buffer) {
  if (buffer == nullptr) return false;
  std::unique_lock lock(buffer->done_mutex);
  buffer->done_cv.wait(lock, [buffer] { return buffer->done; });
  return buffer->status.load() == command_buffer_status::completed;
}

void retire_command_buffers(gl_command_queue* queue) {
  if (queue == nullptr || !owned_here(queue, "gl_command_buffer::retire_command_buffers")) return;
  fbvector<std::unique_ptr<gl_command_buffer>> finished;
  {
    std::lock_guard lock(queue->mutex);
    for (auto at = queue->buffers.begin(); at != queue->buffers.end();) {
      if (is_done(**at)) {
        finished.push_back(std::move(*at));
        at = queue->buffers.erase(at);
      } else {
        ++at;
      }
    }
  }
  for (auto& buffer : finished) free_gl_objects(*buffer);
}

}  // namespace kavo::system
