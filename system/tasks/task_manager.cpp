/*
 * Runs named jobs on worker threads and on the main thread, with the shared state in one
 * heap-allocated context that `start` publishes and `stop` destroys. An enqueue holds the lifetime
 * lock shared, then the mutex of its queue, and pushes a copy of the job. Workers sleep on a
 * condition variable and take one job at a time, while the main-thread queues have no wake-up and
 * are emptied by `drain`. The stopped flag is set first in `stop` and is never cleared, so a
 * stopped manager cannot be started again.
 */
#include "system/tasks/task_manager.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "core/log/logger.h"
#include "core/threads/main_thread.h"
#include "core/threads/thread_name.h"

namespace kavo::system {

task_manager* task_manager::ptr = nullptr;

namespace {

// A drain of up to 512 jobs fits without reallocating, and clearing the batch keeps that capacity
// for the next frame.
constexpr size_t batch_reserve = task_queue::ring_slots;
constexpr const char* unnamed_job = "<no-name>";

// A malformed input file read by a job must not end the process or leave a drain half done.
void run_guarded(const std::function<void()>& job) {
  try {
    job();
  } catch (const std::exception& e) {
    kavo::core::log()->error("Exception: {}", e.what());
  } catch (...) {
    kavo::core::log()->error("Exception: {}", "unknown");
  }
}

// Calling an empty `std::function` throws, and would do so later on another thread; refusing here
// logs the method and job name instead.
bool refuse_empty(const char* method, const fbstring& name, const std::function<void()>& job) {
  if (job) return false;
  kavo::core::log()->warn("task_manager::{}: empty job '{}' refused", method, name);
  return true;
}

}  // namespace

task_manager::~task_manager() { stop(); }

void task_manager::start(int count) {
  std::unique_lock life(m_lifetime);
  if (m_stopped || m_context != nullptr) return;
  size_t workers = 0;
  if (count == all_hardware_threads) {
    // `hardware_concurrency` may return 0 when the count is unknown; one worker is then started.
    workers = std::max(1u, std::thread::hardware_concurrency());
  } else if (count > 0) {
    workers = static_cast<size_t>(count);
  }
  auto* context = new task_manager_context;
  // Sized before the first thread starts and not resized later, because each worker keeps a
  // reference to its own element.
  context->workers.resize(workers);
  context->main_batch.reserve(batch_reserve);
  context->pre_frame_batch.reserve(batch_reserve);
  context->threads.reserve(workers);
  for (size_t i = 0; i < workers; ++i) {
    try {
      context->threads.emplace_back(worker_loop, std::ref(*context));
    } catch (const std::system_error& e) {
      kavo::core::log()->error("task_manager::start: worker {} of {} not started: {}", i, workers, e.what());
      // Keeps the workers that did start. If the fifth of eight fails, `i` is 4, four threads
      // serve the queue, and the other four entries keep empty names and read as idle.
      break;
    }
  }
  m_context = context;
}

// The exchange lets one caller do the teardown; another returns at once, possibly before it has
// finished. Because the workers are joined here, it must not be called from a worker's job.
void task_manager::stop() {
  if (m_stopped.exchange(true)) return;
  task_manager_context* context = nullptr;
  {
    std::shared_lock life(m_lifetime);
    context = m_context;
  }
  if (context == nullptr) return;
  {
    std::lock_guard lock(context->worker_mutex);
    // Set under the worker mutex, so a worker that has tested its wait condition but does not
    // sleep yet cannot miss the notification.
    context->stop = true;
  }
  context->worker_cv.notify_all();
  // Not under the lifetime lock: jobs finishing on the workers may still call the enqueues.
  for (auto& thread : context->threads) {
    if (thread.joinable()) thread.join();
  }
  context->threads.clear();

  // Waits for enqueues already inside the shared lock; later ones find the stopped flag set or a
  // null context.
  std::unique_lock life(m_lifetime);
  {
    std::lock_guard lock(context->worker_mutex);
    context->worker_queue.reset();
  }
  {
    std::lock_guard lock(context->main_mutex);
    context->main_queue.reset();
    context->pre_frame_queue.reset();
    context->main_batch.clear();
    context->pre_frame_batch.clear();
  }
  delete context;
  m_context = nullptr;
}

bool task_manager::enqueue(const fbstring& name, const std::function<void()>& job) {
  if (refuse_empty("enqueue", name, job)) return false;
  // This first test takes no lock, so late callers do not wait for `stop`. The test under the lock
  // below catches a stop that began in between.
  if (m_stopped) return false;
  // The job is copied before any lock is taken, so copying large captures does not hold up the
  // workers.
  task_context task{job, name};
  std::shared_lock life(m_lifetime);
  if (m_context == nullptr || m_stopped) return false;
  bool was_empty = false;
  {
    std::lock_guard lock(m_context->worker_mutex);
    was_empty = m_context->worker_queue.empty();
    m_context->worker_queue.push(std::move(task));
  }
  // Workers sleep only on an empty queue, and one that leaves jobs behind wakes the next; so only the
  // job that ends an empty queue needs to wake a sleeper. Waking one per job makes idle workers fight
  // over the mutex and costs a context switch per job.
  if (was_empty) m_context->worker_cv.notify_one();
  return true;
}

bool task_manager::enqueue_main_thread(const fbstring& name, const std::function<void()>& job) {
  return enqueue_main(main_queue_kind::normal, name, job, "task_manager::enqueue_main_thread m_context is empty");
}

bool task_manager::enqueue_main_thread(const fbstring& name, bool run_now_if_main,
                                       const std::function<void()>& job) {
  // The direct path does not look at the context, so it runs the job even before `start`. From
  // another thread the flag has no effect and the job is queued.
  if (run_now_if_main && kavo::core::utils::is_main_thread()) {
    if (refuse_empty("enqueue_main_thread", name, job) || m_stopped) return false;
    run_guarded(job);
    return true;
  }
  return enqueue_main(main_queue_kind::normal, name, job, nullptr);
}

bool task_manager::enqueue_main_thread_pre_frame(const fbstring& name, const std::function<void()>& job) {
  return enqueue_main(main_queue_kind::pre_frame, name, job,
                      "task_manager::enqueue_main_thread_pre_frame m_context is empty");
}

bool task_manager::enqueue_main(main_queue_kind kind, const fbstring& name, const std::function<void()>& job,
                                const char* missing_context_warning) {
  if (refuse_empty(kind == main_queue_kind::normal ? "enqueue_main_thread" : "enqueue_main_thread_pre_frame",
                   name, job)) {
    return false;
  }
  if (m_stopped) return false;
  task_context task{job, name};
  std::shared_lock life(m_lifetime);
  // Tested before the null context, since a finished `stop` leaves both; the warning is thus kept
  // for a manager that was not started.
  if (m_stopped) return false;
  if (m_context == nullptr) {
    if (missing_context_warning != nullptr) kavo::core::log()->warn("{}", missing_context_warning);
    return false;
  }
  std::lock_guard lock(m_context->main_mutex);
  auto& queue = kind == main_queue_kind::normal ? m_context->main_queue : m_context->pre_frame_queue;
  queue.push(std::move(task));
  return true;
}

void task_manager::process_main_thread_queue() { drain(main_queue_kind::normal); }

void task_manager::process_main_thread_queue_pre_frame() { drain(main_queue_kind::pre_frame); }

// Moves the waiting jobs into a batch under the mutex and runs them without it, so a job can
// enqueue more. A nested drain of the same kind would append to and clear the batch being walked,
// hence the ban on calling it from a job.
void task_manager::drain(main_queue_kind kind) {
  fbvector<task_context>* batch = nullptr;
  {
    std::shared_lock life(m_lifetime);
    if (m_context == nullptr || m_stopped) return;
    const bool normal = kind == main_queue_kind::normal;
    auto& queue = normal ? m_context->main_queue : m_context->pre_frame_queue;
    if (queue.empty()) return;
    batch = normal ? &m_context->main_batch : &m_context->pre_frame_batch;
    std::lock_guard lock(m_context->main_mutex);
    while (!queue.empty()) batch->push_back(queue.pop());
  }
  // The batch belongs to the main thread, which is also the only caller of `stop`.
  for (const auto& task : *batch) run_guarded(task.func);
  // Captures of the whole batch are destroyed here, after its last job, not one by one.
  batch->clear();
}

void task_manager::worker_loop(task_manager_context& context) {
  kavo::core::utils::set_thread_name("task_manager::worker");
  // Each thread takes the next number, and no more threads than entries are started, so the index
  // stays in range.
  const auto index = static_cast<size_t>(context.worker_counter.fetch_add(1));
  auto& self = context.workers[index];
  task_context task;
  for (;;) {
    bool more_waiting = false;
    {
      std::unique_lock lock(context.worker_mutex);
      self.task_name.clear();
      context.worker_cv.wait(lock, [&] { return context.stop || !context.worker_queue.empty(); });
      // Tested before taking a job, so on a stop the waiting jobs are left for `stop` to discard.
      if (context.stop) return;
      task = context.worker_queue.pop();
      self.task_name = task.name.empty() ? fbstring(unnamed_job) : task.name;
      more_waiting = !context.worker_queue.empty();
    }
    // Passes the wake-up along: with three jobs queued, the first worker sees two left and wakes a
    // second, which sees one left and wakes a third. Done after unlocking, so the woken thread
    // need not wait for this one.
    if (more_waiting) context.worker_cv.notify_one();
    run_guarded(task.func);
    // The job's captures go before the worker reports itself idle.
    task = task_context{};
  }
}

bool task_manager::busy() const {
  std::shared_lock life(m_lifetime);
  // Without a running manager the answer is the same as for an empty queue.
  if (m_context == nullptr || m_stopped) return true;
  std::lock_guard lock(m_context->worker_mutex);
  return m_context->worker_queue.empty();
}

// One lock covers both lists, and a worker pops a job and sets its name under that same lock, so a
// job is not reported as both waiting and running. Both outputs are emptied even when nothing
// runs.
void task_manager::get_status(fbvector<fbstring>& waiting, fbvector<task_status>& running) const {
  waiting.clear();
  running.clear();
  std::shared_lock life(m_lifetime);
  if (m_context == nullptr || m_stopped) return;
  std::lock_guard lock(m_context->worker_mutex);
  m_context->worker_queue.for_each([&](const task_context& task) { waiting.push_back(task.name); });
  for (size_t i = 0; i < m_context->workers.size(); ++i) {
    const auto& name = m_context->workers[i].task_name;
    if (!name.empty()) running.push_back(task_status{name, i});
  }
}

bool task_manager::is_running() const {
  std::shared_lock life(m_lifetime);
  return m_context != nullptr && !m_stopped;
}

// Holds only for the moment of the call: `stop` may follow, so the result of an enqueue still
// counts.
bool task_manager_runs() { return task_manager::ptr != nullptr && task_manager::ptr->is_running(); }

}  // namespace kavo::system
