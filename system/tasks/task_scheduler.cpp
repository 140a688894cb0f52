/*
 * Holds timed jobs in a heap and hands them to the task manager's workers when they fall due.
 * `schedule_at` adds a timer and wakes the scheduler's thread, which alternates between
 * `hand_over_due` and a sleep until the earliest timer. Jobs do not run on this thread, so a slow
 * one does not delay the others' hand-over. Where locks nest, the order is lifetime, wait, heap.
 */
#include "system/tasks/task_scheduler.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "core/log/logger.h"
#include "core/threads/thread_name.h"
#include "system/tasks/task_manager.h"

namespace kavo::system {

task_scheduler* task_scheduler::ptr = nullptr;

namespace {
// The longest sleep while no timer is pending; a new timer or a stop ends it early.
constexpr std::chrono::nanoseconds idle_wait = std::chrono::milliseconds(100);
}  // namespace

scheduler_time_point task_scheduler::system_now() {
  // Cuts to whole microseconds: 12.7 reads as 12, so a timer set for 13 is not yet due.
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

task_scheduler::task_scheduler() : task_scheduler(system_now) {}

// The supplied clock decides what is due and how long to sleep, but the sleep itself passes in
// real time.
task_scheduler::task_scheduler(wall_clock now) : m_now(std::move(now)) {}

task_scheduler::~task_scheduler() { stop(); }

bool task_scheduler::start() {
  std::unique_lock life(m_lifetime);
  if (m_stopped || m_context != nullptr) return false;
  auto* context = new task_scheduler_context;
  try {
    // The thread gets the context directly because `m_context` is still null when it begins. If
    // creation fails it stays null, and `start` can be tried again.
    context->thread = std::thread([this, context] { run(*context); });
  } catch (const std::system_error& e) {
    kavo::core::log()->error("task_scheduler::start: thread constructor failed: {}", e.what());
    delete context;
    return false;
  }
  m_context = context;
  return true;
}

// A time already past is accepted and falls due on the thread's next pass. Before `start` or after
// `stop` the job is dropped silently.
void task_scheduler::schedule_at(scheduler_time_point when, std::function<void()> job) {
  if (m_stopped) return;
  std::shared_lock life(m_lifetime);
  auto* context = m_context;
  if (context == nullptr || m_stopped) return;
  std::lock_guard wait_lock(context->wait_mutex);
  if (!context->running) return;
  {
    std::lock_guard heap_lock(context->heap_mutex);
    context->timers.push_back(function_timer{std::move(job), when});
    std::push_heap(context->timers.begin(), context->timers.end(), function_timer_less{});
  }
  // A notification sent while the thread is not waiting is lost; the flag, set under the wait
  // mutex, makes it skip the sleep and look at the heap again.
  context->wake = true;
  context->cv.notify_one();
}

void task_scheduler::stop() {
  if (m_stopped.exchange(true)) return;
  task_scheduler_context* context = nullptr;
  {
    std::shared_lock life(m_lifetime);
    context = m_context;
  }
  if (context == nullptr) return;
  {
    std::lock_guard wait_lock(context->wait_mutex);
    context->running = false;
  }
  context->cv.notify_all();
  if (context->thread.joinable()) context->thread.join();

  // The thread has ended, so this lock only waits for `schedule_at` calls still using the context.
  // The remaining timers are destroyed without running.
  std::unique_lock life(m_lifetime);
  {
    std::lock_guard heap_lock(context->heap_mutex);
    context->timers.clear();
  }
  delete context;
  m_context = nullptr;
}

// Hands every job due by `now` to the workers, earliest first. False when the thread must end: the
// scheduler is stopping, or there is no running task manager to take the jobs (they stay in the heap
// until `stop` destroys them).
bool task_scheduler::hand_over_due(task_scheduler_context& context, scheduler_time_point now) {
  std::lock_guard heap_lock(context.heap_mutex);
  auto& timers = context.timers;
  while (!timers.empty() && timers.front().time <= now) {
    task_manager* manager = task_manager::ptr;
    // Checked again for each due timer, before it leaves the heap.
    if (!context.running || m_stopped || manager == nullptr || !manager->is_running()) return false;
    std::pop_heap(timers.begin(), timers.end(), function_timer_less{});
    function_timer due = std::move(timers.back());
    timers.pop_back();
    try {
      // Only queues the job, so holding the heap mutex here does not stop the job from calling
      // `schedule_at` on its worker. If the copy throws, this job is lost and the loop goes on to
      // the next.
      manager->enqueue("", due.func);
    } catch (const std::exception& e) {
      kavo::core::log()->error("task_scheduler::run: job dropped: {}", e.what());
    }
  }
  return true;
}

void task_scheduler::run(task_scheduler_context& context) {
  kavo::core::utils::set_thread_name("task_scheduler");
  for (;;) {
    if (!hand_over_due(context, m_now())) return;

    std::chrono::nanoseconds wait = idle_wait;
    {
      std::lock_guard heap_lock(context.heap_mutex);
      // A timer due in 30 ms shortens the sleep to 30 ms; one due in 5 s extends it beyond the
      // idle wait. One that has just fallen due gives a negative wait, which times out at once.
      if (!context.timers.empty()) wait = context.timers.front().time - m_now();
    }
    // The due test uses the wall clock; the sleep uses the steady clock.
    std::unique_lock wait_lock(context.wait_mutex);
    // Fixed before the loop, so a spurious wake-up does not lengthen the sleep.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!context.wake && context.running) {
      if (context.cv.wait_until(wait_lock, deadline) == std::cv_status::timeout) break;
    }
    if (!context.running) return;
    // Cleared before the heap is read again, so a timer added from here on is either seen by that
    // read or sets the flag anew.
    context.wake = false;
  }
}

}  // namespace kavo::system
