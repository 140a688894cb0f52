#pragma once
// Runs jobs at a wall-clock time. One thread sleeps until the earliest job is due and hands it to the
// task manager's worker queue (`task_manager::ptr`), so jobs run on worker threads, never on the
// scheduler's own. Jobs still waiting at `stop` are destroyed without running.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "core/fbstring.h"

namespace kavo::system {

using scheduler_time_point = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

struct function_timer {
  std::function<void()> func;
  scheduler_time_point time;
};

// Keeps the earliest job on top of a max-heap.
struct function_timer_less {
  bool operator()(const function_timer& a, const function_timer& b) const { return a.time > b.time; }
};

struct task_scheduler_context {
  fbvector<function_timer> timers;  // a binary heap under function_timer_less
  std::thread thread;
  // Written under wait_mutex so that a stop between the thread's check and its wait is never missed;
  // atomic because the hand-over also reads it under heap_mutex.
  std::atomic<bool> running{true};
  bool wake = false;  // under wait_mutex
  std::mutex wait_mutex;
  std::mutex heap_mutex;
  std::condition_variable cv;
};

class task_scheduler {
 public:
  static task_scheduler* ptr;

  // The wall clock that decides when a job is due; tests pass their own.
  using wall_clock = std::function<scheduler_time_point()>;
  static scheduler_time_point system_now();

  task_scheduler();
  explicit task_scheduler(wall_clock now);
  ~task_scheduler();
  task_scheduler(const task_scheduler&) = delete;
  task_scheduler& operator=(const task_scheduler&) = delete;

  // False (with a log line) when the thread cannot be created.
  bool start();
  // Callers pass the clock's now plus a delay. Ignored before `start` and after `stop`.
  void schedule_at(scheduler_time_point when, std::function<void()> job);
  // Returns without waiting for pending due times. Final.
  void stop();

 private:
  void run(task_scheduler_context& context);
  bool hand_over_due(task_scheduler_context& context, scheduler_time_point now);

  wall_clock m_now;
  // Shared by `schedule_at`, exclusive while `stop` destroys the context.
  std::shared_mutex m_lifetime;
  task_scheduler_context* m_context = nullptr;
  std::atomic<bool> m_stopped{false};
};

}  // namespace kavo::system
