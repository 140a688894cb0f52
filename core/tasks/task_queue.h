#pragma once
// Retryable tasks run by whoever owns the queue: a task returns true when it is done and false to run
// again later. Tasks run without the lock held, so a task may queue further tasks.
#include <deque>
#include <functional>
#include <mutex>

namespace kavo::core {

class task_queue {
 public:
  void queue(std::function<bool()> fn);
  // Runs the tasks that were queued when the call started, in order; those that return false go to the
  // back again, behind anything queued meanwhile.
  void execute_all();
  // Runs the first task once and drops it whatever it returns.
  void execute_one();

 private:
  std::deque<std::function<bool()>> tasks;
  std::mutex mutex;
};

}  // namespace kavo::core
