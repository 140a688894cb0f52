#include "system/backends/gl_completion_watcher.h"

#include <epoxy/gl.h>

#include <exception>

#include "core/log/logger.h"
#include "core/threads/thread_name.h"
#include "system/backends/gl_command_buffer.h"
#include "system/backends/gl_thread_context.h"

namespace kavo::system {
namespace {

// Short waits keep one slow queue from holding back the completions of the others.
constexpr GLuint64 single_queue_wait_ns = 2'000'000;
constexpr GLuint64 shared_wait_ns = 250'000;

}  // namespace

std::unique_ptr<gl_completion_watcher> gl_completion_watcher::start(gl_context_provider& provider) {
  std::unique_ptr<gl_completion_watcher> watcher(new gl_completion_watcher(provider));
  watcher->m_context = provider.create_shared_context("completion_watcher");
  if (watcher->m_context == nullptr) {
    kavo::core::log()->error("gl_completion_watcher::start: no context for the watcher");
    return nullptr;
  }
  watcher->m_started = true;
  watcher->m_thread = std::thread([raw = watcher.get()] { raw->run(); });
  return watcher;
}

gl_completion_watcher::~gl_completion_watcher() { stop(); }

bool gl_completion_watcher::submit(gl_command_buffer* buffer) {
  std::lock_guard lock(m_mutex);
  if (m_stopping || !m_started) return false;
  auto found = m_queues.begin();
  while (found != m_queues.end() && found->first != buffer->queue) ++found;
  if (found == m_queues.end()) {
    m_queues.emplace_back(buffer->queue, std::deque<gl_command_buffer*>{});
    found = std::prev(m_queues.end());
  }
  found->second.push_back(buffer);
  ++m_pending;
  m_wake.notify_one();
  return true;
}

void gl_completion_watcher::wait_idle() {
  std::unique_lock lock(m_mutex);
  m_idle.wait(lock, [this] { return m_pending == 0; });
}

void gl_completion_watcher::stop() {
  {
    std::lock_guard lock(m_mutex);
    if (!m_started) return;
    m_stopping = true;
    m_wake.notify_one();
  }
  // The thread drains every submitted buffer before it ends.
  if (m_thread.joinable()) m_thread.join();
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
    for (auto entry = m_queues.begin(); entry != m_queues.end(); ++entry) {
      if (entry->first == buffer->queue && !entry->second.empty() && entry->second.front() == buffer) {
        entry->second.pop_front();
        // A released queue's address may come back for another queue: keep no entry that outlives it.
        if (entry->second.empty()) m_queues.erase(entry);
        break;
      }
    }
  }
  buffer->status.store(failed || buffer->encode_error ? command_buffer_status::error
                                                       : command_buffer_status::completed);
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
    std::lock_guard lock(buffer->done_mutex);
    buffer->done = true;
    buffer->done_cv.notify_all();
  }
  // After this the owner may free the buffer: nothing below touches it.
  std::lock_guard lock(m_mutex);
  --m_pending;
  m_idle.notify_all();
}

void gl_completion_watcher::run() {
  kavo::core::utils::set_thread_name("gl_completion_watcher");
  const bool bound = gl_bind_thread_context(m_provider, m_context);
  if (!bound) kavo::core::log()->error("gl_completion_watcher::run: cannot bind the watcher's context");

  for (;;) {
    gl_command_buffer* front = nullptr;
    GLuint64 wait_ns = single_queue_wait_ns;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_pending != 0 || m_stopping; });
      if (m_pending == 0) break;  // stopping, and every buffer is done
      size_t busy_queues = 0;
      for (const auto& entry : m_queues) busy_queues += entry.second.empty() ? 0 : 1;
      if (busy_queues > 1) wait_ns = shared_wait_ns;
      for (size_t step = 0; step < m_queues.size() && front == nullptr; ++step) {
        auto& entry = m_queues[(m_next_queue + step) % m_queues.size()];
        if (!entry.second.empty()) front = entry.second.front();
      }
      m_next_queue = m_queues.empty() ? 0 : (m_next_queue + 1) % m_queues.size();
    }
    if (front == nullptr) continue;
    if (!bound) {
      complete(front, true);
      continue;
    }
    const GLenum result = glClientWaitSync(static_cast<GLsync>(front->fence), 0, wait_ns);
    if (result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED) {
      complete(front, false);
    } else if (result == GL_WAIT_FAILED) {
      kavo::core::log()->error("gl_completion_watcher::run: wait for '{}' failed", front->label);
      complete(front, true);
    }
  }
  if (bound) gl_unbind_thread_context(m_provider);
}

}  // namespace kavo::system
