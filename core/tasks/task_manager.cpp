/*
 * Runs named jobs on a fixed set of threads that share one context. enqueue appends a job and
 * wakes one worker, which puts the job's name in its own slot, runs it unlocked and clears the
 * slot. start builds the context and stop tears it down; other callers copy its shared_ptr, so it
 * outlives a concurrent stop. A started pool must be stopped before static destruction, because
 * destroying a joinable std::thread terminates the process.
 */
#include "core/tasks/task_manager.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <thread>
#include <vector>

#include "core/log/logger.h"
#include "core/threads/thread_name.h"

namespace kavo::core {

namespace {
constexpr int all_hardware_threads = 2147483647;
constexpr const char* unnamed_job = "<no-name>";
}  // namespace

// The mutex guards stop, jobs and the workers' task names; threads is touched only by start and
// stop.
struct task_manager::context {
  bool stop = false;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::thread> threads;
  std::vector<worker_context> workers;
  // Grows as needed: a fixed ring would overwrite the oldest waiting job once it is full.
  std::deque<task_context> jobs;
  std::atomic<int32_t> worker_counter{0};
};

std::mutex task_manager::m_lifecycle;
std::shared_ptr<task_manager::context> task_manager::m_context;

std::shared_ptr<task_manager::context> task_manager::current() {
  std::lock_guard lock(m_lifecycle);
  return m_context;
}

bool task_manager::start(int count) {
  // hardware_concurrency may report 0, which becomes one worker.
  if (count == all_hardware_threads) count = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (count < 1) {
    log()->error("task_manager::start: refused a count of {}", count);
    return false;
  }
  std::lock_guard lock(m_lifecycle);
  if (m_context) {
    log()->error("task_manager::start: already started");
    return false;
  }
  auto ctx = std::make_shared<context>();
  // Sized before the first thread starts and not resized later, so a worker's index stays in
  // bounds.
  ctx->workers.resize(static_cast<size_t>(count));
  try {
    for (int i = 0; i < count; ++i) ctx->threads.emplace_back([raw = ctx.get()] { worker_loop(*raw); });
  } catch (const std::exception& e) {
    log()->error("task_manager::start: cannot start a worker: {}", e.what());
    {
      // Set under the mutex, so a worker between testing the condition and sleeping cannot miss
      // the wake-up.
      std::lock_guard ctx_lock(ctx->mutex);
      ctx->stop = true;
    }
    ctx->cv.notify_all();
    for (auto& t : ctx->threads) t.join();
    return false;
  }
  m_context = std::move(ctx);
  return true;
}

bool task_manager::enqueue(const fbstring& name, const std::function<void()>& job) {
  const auto ctx = current();
  if (!ctx) {
    log()->error("task_manager::enqueue: not started, job \"{}\" refused", name);
    return false;
  }
  {
    std::lock_guard lock(ctx->mutex);
    // A stop may come between current() and this lock; without the test the job would enter a
    // queue that no worker reads.
    if (ctx->stop) {
      log()->error("task_manager::enqueue: stopping, job \"{}\" refused", name);
      return false;
    }
    ctx->jobs.push_back(task_context{job, name});
  }
  ctx->cv.notify_one();
  return true;
}

void task_manager::stop() {
  std::shared_ptr<context> ctx;
  {
    std::lock_guard lock(m_lifecycle);
    // Emptying the pointer makes a second stop return at once and lets start build a new pool
    // while the old workers finish. A job must not call stop, since its worker would join itself.
    ctx = std::move(m_context);
  }
  if (!ctx) return;
  {
    std::lock_guard lock(ctx->mutex);
    ctx->stop = true;
  }
  ctx->cv.notify_all();
  for (auto& t : ctx->threads) t.join();
}

bool task_manager::busy() {
  const auto ctx = current();
  if (!ctx) return true;
  std::lock_guard lock(ctx->mutex);
  return ctx->jobs.empty();
}

void task_manager::get_status(fbvector<fbstring>& waiting, fbvector<job_status>& running) {
  waiting.clear();
  running.clear();
  const auto ctx = current();
  if (!ctx) return;
  std::lock_guard lock(ctx->mutex);
  for (const auto& job : ctx->jobs) waiting.push_back(job.name);
  for (size_t i = 0; i < ctx->workers.size(); ++i) {
    if (!ctx->workers[i].task_name.empty()) running.push_back(job_status{ctx->workers[i].task_name, i});
  }
}

void task_manager::worker_loop(context& ctx) {
  utils::set_thread_name("task_manager::worker");
  const auto index = static_cast<size_t>(ctx.worker_counter.fetch_add(1));
  for (;;) {
    task_context job;
    {
      std::unique_lock lock(ctx.mutex);
      ctx.cv.wait(lock, [&] { return ctx.stop || !ctx.jobs.empty(); });
      // Tested before the queue is read, so jobs still waiting are dropped.
      if (ctx.stop) return;
      job = std::move(ctx.jobs.front());
      ctx.jobs.pop_front();
      // Same lock as the pop, so get_status sees the job as either waiting or running. An empty
      // name means idle, hence the placeholder.
      ctx.workers[index].task_name = job.name.empty() ? fbstring(unnamed_job) : job.name;
    }
    try {
      if (job.func) job.func();
    } catch (const std::exception& e) {
      log()->error("task_manager::worker: job \"{}\" threw: {}", job.name, e.what());
    } catch (...) {
      log()->error("task_manager::worker: job \"{}\" threw", job.name);
    }
    job = {};  // the job's captures go before the worker reports idle
    std::lock_guard lock(ctx.mutex);
    ctx.workers[index].task_name.clear();
  }
}

}  // namespace kavo::core
