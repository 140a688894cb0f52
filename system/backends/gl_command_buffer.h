#pragma once
// The GL stand-in for a Metal command buffer. "Encoding" is issuing GL calls on the owning thread with
// the owning context current; commit() ends the work with a timestamp query, a fence and a flush and
// hands the buffer to the completion watcher, which runs the completed handlers on its own thread in
// commit order per queue, as Metal's completion threads do.
//
// Lifetime: a queue owns its buffers. A buffer stays valid until it is done (its handlers ran) and the
// owning thread makes the next buffer of the queue, retires explicitly, or releases the queue. Its GPU
// times are read then, on the owning context, because query objects are not shared between contexts.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/fbstring.h"
#include "system/backends/gl_context_provider.h"

namespace kavo::system {

enum class command_buffer_status : uint32_t { not_enqueued, enqueued, committed, completed, error };

struct gl_command_buffer;
using completed_handler = std::function<void(gl_command_buffer*)>;

struct gl_command_queue {
  uint32_t id = 0;
  gl_context* context = nullptr;  // the owning thread's context
  std::thread::id owner;
  fbstring label;
  std::mutex mutex;  // over `buffers`: the owner appends and retires, the watcher only marks them done
  std::deque<std::unique_ptr<gl_command_buffer>> buffers;
};

struct gl_command_buffer {
  gl_command_queue* queue = nullptr;
  fbstring label;
  std::atomic<command_buffer_status> status{command_buffer_status::not_enqueued};
  fbvector<completed_handler> completed_handlers;  // added by the owner before commit
  void* fence = nullptr;                           // GLsync
  uint32_t timestamp_queries[2] = {0, 0};          // GPU start and end
  bool encode_error = false;  // GL_OUT_OF_MEMORY or a context loss seen while encoding
  double gpu_start = 0.0;     // seconds, read when the buffer is retired
  double gpu_end = 0.0;

  // Set by the watcher once the handlers ran; wait_until_completed sleeps on it.
  std::mutex done_mutex;
  std::condition_variable done_cv;
  bool done = false;
};

// On the thread that owns `context`, with it current. Null with a logged error without a context.
gl_command_queue* new_command_queue_backend(const char* label);
// Owning thread: waits for the committed buffers, retires every buffer and frees the queue.
void release_command_queue_backend(gl_command_queue* queue);

// Owning thread: a new buffer, enqueued (its GPU start time is taken here). Retires finished buffers.
gl_command_buffer* new_command_buffer_backend(gl_command_queue* queue, const char* label);
// Before commit only; false with a logged error afterwards.
bool add_completed_handler(gl_command_buffer* buffer, completed_handler handler);
// Owning thread. Without a running watcher the buffer is marked error and its handlers run here, so that
// nothing waits for a completion that cannot come.
bool commit_command_buffer(gl_command_buffer* buffer);
// Any thread but the watcher's: blocks until the handlers ran; true when the status is completed.
bool wait_until_completed(gl_command_buffer* buffer);
// Owning thread: frees the buffers that are done, after reading their GPU times.
void retire_command_buffers(gl_command_queue* queue);

}  // namespace kavo::system
