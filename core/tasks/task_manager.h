#pragma once
// The core library's process-wide worker pool with named jobs. Names are for diagnostics only
// (get_status); an unnamed job shows as "<no-name>". Jobs run without any lock held.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/fbstring.h"

namespace kavo::core {

struct task_context {
  std::function<void()> func;
  fbstring name;
};

struct worker_context {
  std::string task_name;  // the running job's name, empty while idle
};

struct job_status {
  fbstring name;
  uint64_t worker = 0;
};

class task_manager {
 public:
  // Starts `count` workers named "task_manager::worker"; 2147483647 means one per hardware thread.
  // Refused (false, one log line) when already started or for a count below 1.
  static bool start(int count);
  // Queues the job; waiting jobs are never dropped however many there are. Refused (false, one log
  // line) before start and after stop.
  static bool enqueue(const fbstring& name, const std::function<void()>& job);
  // Wakes and joins the workers; jobs still waiting are dropped without running.
  static void stop();
  // True when no job is waiting (running jobs do not count); also true when not started.
  static bool busy();
  // The waiting jobs' names, oldest first, and the running jobs by worker index.
  static void get_status(fbvector<fbstring>& waiting, fbvector<job_status>& running);

 private:
  struct context;
  static void worker_loop(context& ctx);
  static std::shared_ptr<context> current();

  static std::mutex m_lifecycle;  // guards the m_context pointer only, never held while a job runs
  static std::shared_ptr<context> m_context;
};

}  // namespace kavo::core
