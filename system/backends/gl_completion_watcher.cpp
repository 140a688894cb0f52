/*
 * Waits on fences from one dedicated thread and finishes the command buffers they belong to.
 * submit() files a buffer under its queue with a deadline; run() picks the front buffer of one
 * queue at a time, waits briefly and passes it to complete(), through abandon() when the deadline
 * has passed. complete() publishes the status, runs the handlers, marks the buffer done and only
 * then lowers m_pending, the count wait_idle() and the shutdown rely on. m_mutex guards the queue
 * records, that count and the stop flag, and is not held while a fence is waited for or a handler
 * runs.
 */
#include "system/backends/gl_completion_watcher.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <exception>

#include "core/log/logger.h"
#include "core/threads/thread_name.h"
#include "system/backends/gl_command_buffer.h"
#include "system/backends/gl_sync_point.h"
#include "system/backends/gl_thread_context.h"

namespace kavo::system {
namespace {

// Short waits keep one slow queue from holding back the completions of the others.
constexpr uint64_t single_queue_wait_ns = 2'000'000;
// With three busy queues a full round of timeouts takes about 0.75 ms, against 6 ms at the longer
// wait.
constexpr uint64_t shared_wait_ns = 250'000;

fence_wait_result client_wait(void* fence, uint64_t nanoseconds) {
  // The flags are 0 because a flush requested here would reach only this context's commands; the
  // committing context has to flush its own fence.
  const GLenum result = glClientWaitSync(static_cast<GLsync>(fence), 0, nanoseconds);
  if (result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED) return fence_wait_result::signalled;
  return result == GL_TIMEOUT_EXPIRED ? fence_wait_result::timeout : fence_wait_result::failed;
}

}  // namespace

std::unique_ptr<gl_completion_watcher> gl_completion_watcher::start(gl_context_provider& provider,
                                                                    completion_watcher_options options) {
  std::unique_ptr<gl_completion_watcher> watcher(new gl_completion_watcher(provider, std::move(options)));
  watcher->m_context = provider.create_shared_context("completion_watcher");
  if (watcher->m_context == nullptr) {
    kavo::core::log()->error("gl_completion_watcher::start: no context for the watcher");
    return nullptr;
  }
  watcher->m_started = true;
  // The thread uses a plain pointer to the watcher, which stays valid because the destructor joins
  // the thread through stop().
  watcher->m_thread = std::thread([raw = watcher.get()] { raw->run(); });
  return watcher;
}

gl_completion_watcher::~gl_completion_watcher() { stop(); }

bool gl_completion_watcher::submit(gl_command_buffer* buffer) {
  std::lock_guard lock(m_mutex);
  if (m_stopping || !m_started) return false;
  auto found = std::find_if(m_queues.begin(), m_queues.end(),
                            [buffer](const queue_record& record) { return record.queue == buffer->queue; });
  if (found == m_queues.end()) {
    m_queues.push_back({buffer->queue, {}});
    found = std::prev(m_queues.end());
  }
  // The deadline counts from submission, not from the moment the buffer reaches the front. With a
  // bound of 30 s, a buffer submitted 1 s after one that hangs has about 1 s left when it gets its
  // turn.
  found->pending.push_back({buffer, std::chrono::steady_clock::now() + m_options.fence_bound});
  ++m_pending;
  m_wake.notify_one();
  return true;
}

// m_pending is not adjusted here, so the queue must have nothing outstanding: a dropped buffer
// would stay counted and wait_idle() would not return.
void gl_completion_watcher::forget_queue(const gl_command_queue* queue) {
  std::lock_guard lock(m_mutex);
  // A released queue's address may come back for another queue: keep no record that outlives it.
  std::erase_if(m_queues, [queue](const queue_record& record) { return record.queue == queue; });
  m_next_queue = 0;
}

// Not for a completed handler: its own buffer is still counted until the handler returns, so the
// watcher thread would wait for itself.
void gl_completion_watcher::wait_idle() {
  std::unique_lock lock(m_mutex);
  m_idle.wait(lock, [this] { return m_pending == 0; });
}

void gl_completion_watcher::stop() {
  {
    // The lock is given up before the join because run() and complete() need it to drain the rest.
    std::lock_guard lock(m_mutex);
    if (!m_started) return;
    m_stopping = true;
    m_wake.notify_one();
  }
  // The thread drains every submitted buffer (abandoning those past the bound) before it ends.
  if (m_thread.joinable()) m_thread.join();
  // Only after the join: until then the thread may have this context bound.
  m_provider.destroy_context(m_context);
  m_context = nullptr;
  std::lock_guard lock(m_mutex);
  m_started = false;
}

size_t gl_completion_watcher::pending() const {
  std::lock_guard lock(m_mutex);
  return m_pending;
}

void gl_completion_watcher::complete(gl_command_buffer* buffer, bool failed) {
  {
    std::lock_guard lock(m_mutex);
    for (queue_record& record : m_queues) {
      if (record.queue == buffer->queue && !record.pending.empty() && record.pending.front().buffer == buffer) {
        record.pending.erase(record.pending.begin());
        break;
      }
    }
  }
  buffer->status.store(failed || buffer->encode_error ? command_buffer_status::error
                                                       : command_buffer_status::completed);
  // Readers on other contexts need not wait for this work any more (after a failure there is nothing
  // left to wait for either).
  if (buffer->sync_point != nullptr) complete_sync_point(*buffer->sync_point);
  // An exception ends only the handler that threw it; the later handlers still run and the buffer
  // still becomes done, so its waiters wake.
  for (auto& handler : buffer->completed_handlers) {
    try {
      if (handler) handler(buffer);
    } catch (const std::exception& e) {
      kavo::core::log()->error("gl_completion_watcher::complete exception {}", e.what());
    } catch (...) {
      kavo::core::log()->error("gl_completion_watcher::complete unknown exception");
    }
  }
  {
    // Notifying under the lock keeps a waiter from seeing `done` and moving on while done_cv is
    // still in use here.
    std::lock_guard lock(buffer->done_mutex);
    buffer->done = true;
    buffer->done_cv.notify_all();
  }
  // After this the owner may reuse the buffer: nothing below touches it.
  std::lock_guard lock(m_mutex);
  --m_pending;
  m_idle.notify_all();
}

fence_wait_result gl_completion_watcher::wait_for(gl_command_buffer* buffer, uint64_t nanoseconds) {
  if (m_options.wait_fence) return m_options.wait_fence(buffer->fence, nanoseconds);
  return client_wait(buffer->fence, nanoseconds);
}

void gl_completion_watcher::abandon(gl_command_buffer* buffer) {
  kavo::core::log()->error("gl_completion_watcher: the fence of '{}' did not signal within {} ms; abandoned",
                           buffer->label.empty() ? fbstring("unnamed") : buffer->label, m_options.fence_bound.count());
  complete(buffer, true);
}

void gl_completion_watcher::run() {
  kavo::core::utils::set_thread_name("gl_completion_watcher");
  const bool bound = gl_bind_thread_context(m_provider, m_context);
  if (!bound) kavo::core::log()->error("gl_completion_watcher::run: cannot bind the watcher's context");

  for (;;) {
    gl_command_buffer* front = nullptr;
    std::chrono::steady_clock::time_point give_up_at{};
    uint64_t wait_ns = single_queue_wait_ns;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_pending != 0 || m_stopping; });
      if (m_pending == 0) break;  // stopping, and every buffer is done
      size_t busy_queues = 0;
      for (const auto& record : m_queues) busy_queues += record.pending.empty() ? 0 : 1;
      if (busy_queues > 1) wait_ns = shared_wait_ns;
      for (size_t step = 0; step < m_queues.size() && front == nullptr; ++step) {
        auto& record = m_queues[(m_next_queue + step) % m_queues.size()];
        if (record.pending.empty()) continue;
        front = record.pending.front().buffer;
        give_up_at = record.pending.front().give_up_at;
      }
      // The start moves on by one record, busy or not. With records A, B, C, a start of 1 and B
      // empty, C is served and the next start is 2, so C is served once more before A.
      m_next_queue = m_queues.empty() ? 0 : (m_next_queue + 1) % m_queues.size();
    }
    if (front == nullptr) continue;
    // Without a context no fence can be waited for, so each buffer ends with the error status
    // instead of blocking its waiters. A wait function from the options needs no context and is
    // still used.
    if (!bound && !m_options.wait_fence) {
      complete(front, true);
      continue;
    }
    // A timeout before the deadline changes nothing: the buffer stays at the front of its queue
    // and is tried again on a later turn.
    const fence_wait_result result = wait_for(front, wait_ns);
    if (result == fence_wait_result::signalled) {
      complete(front, false);
    } else if (result == fence_wait_result::failed) {
      kavo::core::log()->error("gl_completion_watcher::run: wait for '{}' failed", front->label);
      complete(front, true);
    } else if (std::chrono::steady_clock::now() >= give_up_at) {
      abandon(front);
    }
  }
  if (bound) gl_unbind_thread_context(m_provider);
}

}  // namespace kavo::system
