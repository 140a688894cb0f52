#pragma once
// The process-wide job system: worker threads that take named jobs from one first-in-first-out queue,
// and two queues of jobs that the main loop drains on the main thread every frame (the pre-frame queue
// before the UI frame starts, the normal one inside it). Any thread may enqueue; jobs run with no lock
// of the manager held, so a job may enqueue further jobs on any queue. An exception escaping a job is
// logged and the thread goes on.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "core/fbstring.h"
#include "system/tasks/task_context.h"
#include "system/tasks/task_queue.h"

namespace kavo::system {

struct worker_context {
  fbstring task_name;  // the running job's name; empty while the worker waits
};

struct task_status {
  fbstring name;
  uint64_t worker = 0;
};

struct task_manager_context {
  bool stop = false;
  std::mutex worker_mutex;  // worker queue, `stop`, the workers' task names
  std::mutex main_mutex;    // both main-thread queues
  std::condition_variable worker_cv;
  fbvector<std::thread> threads;
  fbvector<worker_context> workers;
  task_queue worker_queue;
  task_queue main_queue;
  task_queue pre_frame_queue;
  fbvector<task_context> main_batch;
  fbvector<task_context> pre_frame_batch;
  std::atomic<int32_t> worker_counter{0};
};

class task_manager {
 public:
  static task_manager* ptr;

  // Asks for one worker per hardware thread.
  static constexpr int all_hardware_threads = 2147483647;

  task_manager() = default;
  ~task_manager();
  task_manager(const task_manager&) = delete;
  task_manager& operator=(const task_manager&) = delete;

  // A count of 0 starts no worker: worker jobs then wait until `stop` discards them.
  void start(int count);
  // Ends the workers (each finishes the job it runs) and discards every waiting job. Final.
  void stop();

  // Each enqueue copies the job and returns true when it was queued (or run). An empty job is refused
  // with a warning; after `stop` the job is dropped silently.
  bool enqueue(const fbstring& name, const std::function<void()>& job);
  bool enqueue_main_thread(const fbstring& name, const std::function<void()>& job);
  // With `run_now_if_main` on the main thread, runs the job inside the call, ahead of queued ones.
  bool enqueue_main_thread(const fbstring& name, bool run_now_if_main, const std::function<void()>& job);
  bool enqueue_main_thread_pre_frame(const fbstring& name, const std::function<void()>& job);

  // Main thread only, never from inside a job they run. Each runs the jobs that were waiting when it
  // looked; jobs queued by those wait for the next drain.
  void process_main_thread_queue();
  void process_main_thread_queue_pre_frame();

  // True when no job waits in the worker queue (running jobs do not count).
  bool busy() const;
  void get_status(fbvector<fbstring>& waiting, fbvector<task_status>& running) const;
  // Started and not stopped: what the scheduler and the frame-complete callbacks check before handing
  // work over.
  bool is_running() const;

 private:
  enum class main_queue_kind { normal, pre_frame };
  bool enqueue_main(main_queue_kind kind, const fbstring& name, const std::function<void()>& job,
                    const char* missing_context_warning);
  void drain(main_queue_kind kind);
  static void worker_loop(task_manager_context& context);

  // Held shared by every operation that touches the context and exclusively by `stop` while it destroys
  // it, so a thread that enqueues while another stops the manager never reaches a freed context.
  mutable std::shared_mutex m_lifetime;
  task_manager_context* m_context = nullptr;
  std::atomic<bool> m_stopped{false};
};

// The process's task manager exists and runs, so work handed to it will be carried out.
bool task_manager_runs();

}  // namespace kavo::system
