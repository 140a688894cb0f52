/*
 * Runs a worker that takes compactions from a queue and finishes them one at a time in posting
 * order. start waits until the worker reports whether its context became current, so a returned
 * object is ready for post. stop lets the queue run empty, then the worker runs the last step and
 * gives up its context.
 */
#include "OFX/src/gl/gl_completion_thread.h"

#include "core/log/logger.h"
#include "core/threads/thread_name.h"

using kavo::core::log;

std::unique_ptr<gl_completion_thread> gl_completion_thread::start(std::unique_ptr<gl_side_context> context) {
  std::unique_ptr<gl_completion_thread> created(new gl_completion_thread(std::move(context)));
  try {
    created->thread_ = std::thread([raw = created.get()] { raw->run(); });
  } catch (const std::exception& e) {
    log()->error("gl_completion_thread: cannot start: {}", e.what());
    return nullptr;
  }
  std::unique_lock guard(created->lock_);
  created->idle_.wait(guard, [&] { return created->started_; });
  if (!created->current_) {
    guard.unlock();
    // The worker ends by itself here; joining it and setting stopped_ leaves the destructor
    // nothing to stop.
    created->thread_.join();
    created->stopped_ = true;
    return nullptr;
  }
  return created;
}

gl_completion_thread::~gl_completion_thread() {
  if (!stopped_) stop({});
}

// Must come before stop: once the worker has ended, nobody takes the job.
void gl_completion_thread::post(gl_compaction job) {
  {
    std::lock_guard guard(lock_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void gl_completion_thread::drain() {
  std::unique_lock guard(lock_);
  // busy_ covers the job already taken off the queue but not yet finished.
  idle_.wait(guard, [this] { return jobs_.empty() && !busy_; });
}

void gl_completion_thread::stop(std::function<void()> last) {
  // A second call returns at once and drops its `last`. stopped_ is not under lock_, so calls must
  // not overlap.
  if (stopped_) return;
  {
    std::lock_guard guard(lock_);
    last_ = std::move(last);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  stopped_ = true;
}

void gl_completion_thread::run() {
  kavo::core::utils::set_thread_name("GLProcessor::completion");
  const bool current = context_->make_current();
  {
    std::lock_guard guard(lock_);
    started_ = true;
    current_ = current;
  }
  idle_.notify_all();
  if (!current) {
    log()->error("gl_completion_thread: its {} context cannot be made current", context_->kind());
    context_.reset();
    return;
  }
  std::unique_lock guard(lock_);
  while (true) {
    wake_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) break;  // stopping, and nothing left
    gl_compaction job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    // Unlocked while the GPU is waited for, so post does not block a render.
    guard.unlock();
    // An exception leaving the thread would end the host's process.
    try {
      finish_compaction(job);
    } catch (const std::exception& e) {
      log()->error("gl_completion_thread: {}", e.what());
    } catch (...) {
      log()->error("gl_completion_thread: a compaction failed");
    }
    job = gl_compaction{};  // the lease and the completion go here, outside the lock
    guard.lock();
    busy_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
  std::function<void()> last = std::move(last_);
  guard.unlock();
  if (last) last();
  context_->release_current();
  context_.reset();
}
