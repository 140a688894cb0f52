/*
 * Keeps retryable callables in one mutex-guarded deque; both run methods take work out under the
 * lock and call it after releasing it.
 */
#include "core/tasks/task_queue.h"

namespace kavo::core {

void task_queue::queue(std::function<bool()> fn) {
  std::lock_guard lock(mutex);
  tasks.push_back(std::move(fn));
}

void task_queue::execute_all() {
  std::deque<std::function<bool()>> batch;
  {
    std::lock_guard lock(mutex);
    batch.swap(tasks);
  }
  std::deque<std::function<bool()>> again;
  for (auto& task : batch) {
    // An empty callable is dropped. Retries collect separately, so a task runs at most once per
    // call.
    if (task && !task()) again.push_back(std::move(task));
  }
  if (again.empty()) return;
  std::lock_guard lock(mutex);
  for (auto& task : again) tasks.push_back(std::move(task));
}

void task_queue::execute_one() {
  std::function<bool()> task;
  {
    std::lock_guard lock(mutex);
    if (tasks.empty()) return;
    task = std::move(tasks.front());
    tasks.pop_front();
  }
  if (task) task();
}

}  // namespace kavo::core
