/*
 * Finishes one dispatched compaction: waits for its fence, copies the packed words into the host
 * buffer, then shares and sends them. A step that fails ends the job early, so the completion runs
 * only for a frame that was read back whole.
 */
#include "OFX/src/gl/gl_compaction.h"

#include <atomic>
#include <chrono>

#include "OFX/src/gl/gl_test_switches.h"
#include "core/log/logger.h"

using kavo::core::log;

namespace {

// A frame whose GPU work has not ended in this long is given up: the host's context is lost or hung.
constexpr auto compaction_wait_limit = std::chrono::seconds(5);
// Waiting in steps of 0.1 s lets the deadline be checked between them.
constexpr GLuint64 compaction_wait_step_ns = 100'000'000;

std::atomic<bool> g_wait_failure_logged{false};
std::atomic<bool> g_readback_failure_logged{false};

bool wait_for_fence(GLsync fence) {
  const auto deadline = std::chrono::steady_clock::now() + compaction_wait_limit;
  while (true) {
    // No flush flag is passed, so the context that made the fence must have flushed it, or it may
    // never signal.
    const GLenum result = glClientWaitSync(fence, 0, compaction_wait_step_ns);
    if (result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED) return true;
    if (result != GL_TIMEOUT_EXPIRED || std::chrono::steady_clock::now() >= deadline) return false;
  }
}

}  // namespace

void finish_compaction(gl_compaction& job) {
  const bool signalled = job.fence != nullptr && wait_for_fence(job.fence) && !gl_faults().fence_wait_fails.load();
  if (job.fence != nullptr) glDeleteSync(job.fence);
  job.fence = nullptr;
  if (!signalled) {
    if (!g_wait_failure_logged.exchange(true))
      log()->error("GLProcessor: a compaction's GPU work did not end; its frame is not sent (logged once)");
    return;
  }
  // Clears errors left by earlier calls, so the check below sees only the read's own.
  while (glGetError() != GL_NO_ERROR) {
  }
  const size_t bytes = static_cast<size_t>(job.width) * static_cast<size_t>(job.height) * 4;
  if (job.host_buffer == nullptr || job.words.bytes() < bytes) return;
  glGetNamedBufferSubData(job.words.name(), 0, static_cast<GLsizeiptr>(bytes), job.host_buffer);
  if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
    if (!g_readback_failure_logged.exchange(true))
      log()->error("GLProcessor: reading a compaction back failed (GL error 0x{:x}); its frame is not sent (logged "
                   "once)",
                   error);
    return;
  }
  // Sharing reads the host buffer, so it comes before the completion sends it.
  if (job.sharing) job.sharing->publish(job.host_buffer, job.width, job.height);
  if (job.completion) job.completion();
}
