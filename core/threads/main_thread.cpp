/*
 * Passes callables from other threads to the main thread through one process-wide queue.
 * run_in_main_thread appends under the lock, signals the condition variable and calls the optional
 * wakeup; drain_main_thread_queue takes the whole batch at once and runs it unlocked.
 */
#include "core/threads/main_thread.h"

#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

#include "core/log/logger.h"

namespace kavo::core::utils {
namespace {

struct main_thread_queue {
  std::mutex lock;
  std::condition_variable queued;
  std::deque<std::function<void()>> jobs;
  std::function<void()> wakeup;
};

main_thread_queue& queue() {
  static main_thread_queue q;
  return q;
}

void run_logged(const std::function<void()>& job) {
  try {
    job();
  } catch (const std::exception& e) {
    log()->error("Exception: {}", e.what());
  } catch (...) {
    log()->error("Exception: {}", "unknown");
  }
}

}  // namespace

bool is_main_thread() { return gettid() == getpid(); }

void run_in_main_thread(std::function<void()> func) {
  if (!func) return;
  if (is_main_thread()) {
    // Runs directly, so an exception reaches the caller, whereas a drained job has its exception
    // logged.
    func();
    return;
  }
  auto& q = queue();
  std::function<void()> wake;
  {
    std::lock_guard lock(q.lock);
    q.jobs.push_back(std::move(func));
    // Copied under the lock and called after it is released, so the callback may use the queue
    // itself.
    wake = q.wakeup;
  }
  q.queued.notify_one();
  if (wake) wake();
}

size_t drain_main_thread_queue() {
  auto& q = queue();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(q.lock);
    batch.swap(q.jobs);
  }
  for (const auto& job : batch) run_logged(job);
  return batch.size();
}

bool wait_for_main_thread_work(std::chrono::milliseconds timeout) {
  auto& q = queue();
  std::unique_lock lock(q.lock);
  return q.queued.wait_for(lock, timeout, [&] { return !q.jobs.empty(); });
}

void set_main_thread_wakeup(std::function<void()> wake) {
  auto& q = queue();
  std::lock_guard lock(q.lock);
  q.wakeup = std::move(wake);
}

}  // namespace kavo::core::utils
