#pragma once
// The thread that completes command buffers: it waits for the fences of each queue in commit order
// (short waits, round robin over the queues), marks each buffer completed (or error) and runs its
// completed handlers on its own thread. It owns a context of the share group only to wait on fences.
//
// No fence is waited for for ever: a lost context or a hung GPU never signals, so a fence still
// outstanding a bound after its commit is logged and its buffer completed with the error status
// (handlers run, waiters wake). Stopping waits for the outstanding fences within that bound, so the
// GPU system's release always comes to an end.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/fbstring.h"
#include "system/backends/gl_context_provider.h"

namespace kavo::system {

struct gl_command_buffer;
struct gl_command_queue;

enum class fence_wait_result { signalled, timeout, failed };

struct completion_watcher_options {
  // The same bound as the transfer threads' waits: only a hung GPU or a lost context takes this long.
  std::chrono::milliseconds fence_bound = std::chrono::seconds(30);
  // How a fence is waited for, at most `nanoseconds`; empty: glClientWaitSync on the watcher's context.
  std::function<fence_wait_result(void* fence, uint64_t nanoseconds)> wait_fence;
};

class gl_completion_watcher {
 public:
  // Main thread: makes the watcher's context and starts the thread; null with a logged error.
  static std::unique_ptr<gl_completion_watcher> start(gl_context_provider& provider,
                                                      completion_watcher_options options = {});
  // Stops as stop() does.
  ~gl_completion_watcher();
  gl_completion_watcher(const gl_completion_watcher&) = delete;
  gl_completion_watcher& operator=(const gl_completion_watcher&) = delete;

  // False once stopping began.
  bool submit(gl_command_buffer* buffer);
  // The queue is going: its record is dropped (it has nothing outstanding by then).
  void forget_queue(const gl_command_queue* queue);
  // Blocks until every submitted buffer is done.
  void wait_idle();
  // Main thread: waits for the outstanding fences and their handlers (each within the bound), then ends
  // the thread and frees the context. Later submissions are refused.
  void stop();

  std::thread::id thread_id() const { return m_thread.get_id(); }
  size_t pending() const;

 private:
  struct pending_buffer {
    gl_command_buffer* buffer = nullptr;
    std::chrono::steady_clock::time_point give_up_at;
  };
  struct queue_record {
    const gl_command_queue* queue = nullptr;
    fbvector<pending_buffer> pending;  // commit order; kept with its capacity between frames
  };

  gl_completion_watcher(gl_context_provider& provider, completion_watcher_options options)
      : m_provider(provider), m_options(std::move(options)) {}
  void run();
  void complete(gl_command_buffer* buffer, bool failed);
  fence_wait_result wait_for(gl_command_buffer* buffer, uint64_t nanoseconds);
  void abandon(gl_command_buffer* buffer);

  gl_context_provider& m_provider;
  completion_watcher_options m_options;
  gl_context* m_context = nullptr;
  std::thread m_thread;

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;  // something submitted, or stop
  std::condition_variable m_idle;  // a buffer finished
  fbvector<queue_record> m_queues;
  size_t m_pending = 0;
  size_t m_next_queue = 0;
  bool m_stopping = false;
  bool m_started = false;
};

}  // namespace kavo::system
