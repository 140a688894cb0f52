/*
 * Runs posted jobs one after another on a thread that the first post starts. One lock guards the
 * queue and the flags but is not held while a job runs, so posting does not wait for a job. After
 * stop(), open() must come before post() is accepted again.
 */
#include "OFX/src/send_worker.h"

#include "core/log/logger.h"
#include "core/threads/thread_name.h"

using kavo::core::log;

send_worker::~send_worker() { stop(std::chrono::milliseconds(2000)); }

bool send_worker::post(std::function<void()> job) {
  std::unique_lock guard(lock_);
  if (!accepting_) return false;
  if (!running_) {
    running_ = true;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      // Back to false, so that the next post tries to start the thread again.
      running_ = false;
      log()->error("send_worker::post: cannot start the {} thread: {}", name_, e.what());
      return false;
    }
  }
  jobs_.push_back(std::move(job));
  guard.unlock();
  wake_.notify_one();
  return true;
}

void send_worker::run() {
  kavo::core::utils::set_thread_name(name_.c_str());
  std::unique_lock guard(lock_);
  while (true) {
    wake_.wait(guard, [this] { return !jobs_.empty() || !running_; });
    // The wait also ends when stop() clears `running_`; an empty queue here means just that.
    if (jobs_.empty()) break;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    guard.unlock();
    try {
      job();
    } catch (const std::exception& e) {
      log()->error("send_worker::run: a job failed: {}", e.what());
    } catch (...) {
      log()->error("send_worker::run: a job failed");
    }
    job = nullptr;  // what the job holds goes back before the next one starts
    guard.lock();
    busy_ = false;
    if (jobs_.empty()) drained_.notify_all();
  }
}

bool send_worker::stop(std::chrono::milliseconds limit) {
  std::deque<std::function<void()>> dropped;
  std::thread ending;
  {
    std::unique_lock guard(lock_);
    accepting_ = false;
    // The limit covers this wait only: a job under way is not interrupted, and the join below
    // waits for its end.
    drained_.wait_for(guard, limit, [this] { return jobs_.empty() && !busy_; });
    dropped.swap(jobs_);
    running_ = false;
    ending = std::move(thread_);
  }
  wake_.notify_all();
  if (ending.joinable()) ending.join();
  if (!dropped.empty()) log()->warn("send_worker::stop: {} jobs of {} dropped", dropped.size(), name_);
  return dropped.empty();
}

void send_worker::open() {
  std::lock_guard guard(lock_);
  accepting_ = true;
}
