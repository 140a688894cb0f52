#pragma once
// The thread that completes command buffers: it waits for the fences of each queue in commit order
// (short waits, round robin over the queues), marks each buffer completed (or error) and runs its
// completed handlers on its own thread. It owns a context of the share group only to wait on fences.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "system/backends/gl_context_provider.h"

namespace kavo::system {

struct gl_command_buffer;
struct gl_command_queue;

class gl_completion_watcher {
 public:
  // Main thread: makes the watcher's context and starts the thread; null with a logged error.
  static std::unique_ptr<gl_completion_watcher> start(gl_context_provider& provider);
  // Stops as stop() does.
  ~gl_completion_watcher();
  gl_completion_watcher(const gl_completion_watcher&) = delete;
  gl_completion_watcher& operator=(const gl_completion_watcher&) = delete;

  // False once stopping began.
  bool submit(gl_command_buffer* buffer);
  // Blocks until every submitted buffer is done.
  void wait_idle();
  // Main thread: waits for every outstanding fence and its handlers, then ends the thread and frees the
  // context. Later submissions are refused.
  void stop();

  std::thread::id thread_id() const { return m_thread.get_id(); }
  size_t pending() const;

 private:
  explicit gl_completion_watcher(gl_context_provider& provider) : m_provider(provider) {}
  void run();
  void complete(gl_command_buffer* buffer, bool failed);

  gl_context_provider& m_provider;
  gl_context* m_context = nullptr;
  std::thread m_thread;

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;  // something submitted, or stop
  std::condition_variable m_idle;  // a buffer finished
  std::deque<std::pair<gl_command_queue*, std::deque<gl_command_buffer*>>> m_queues;  // commit order per queue
  size_t m_pending = 0;
  size_t m_next_queue = 0;
  bool m_stopping = false;
  bool m_started = false;
};

}  // namespace kavo::system
