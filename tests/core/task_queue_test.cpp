#include <gtest/gtest.h>

#include <string>

#include "core/tasks/task_queue.h"

namespace {
using kavo::core::task_queue;

TEST(task_queue, execute_all_requeues_unfinished_tasks_behind_new_ones) {
  task_queue q;
  std::string trace;
  int retries_left = 2;
  q.queue([&] {
    trace += "r";
    return --retries_left == 0;
  });
  q.queue([&] {
    trace += "a";
    q.queue([&] {  // queued during the run: not run by this call, and ahead of the retried task
      trace += "n";
      return true;
    });
    return true;
  });
  q.execute_all();
  EXPECT_EQ(trace, "ra");
  q.execute_all();
  EXPECT_EQ(trace, "ran" "r");
  q.execute_all();
  EXPECT_EQ(trace, "ranr");  // finished: nothing left
}

TEST(task_queue, execute_one_runs_the_first_task_once_and_drops_it) {
  task_queue q;
  q.execute_one();  // empty: nothing happens
  int first = 0, second = 0;
  q.queue([&] {
    ++first;
    return false;
  });
  q.queue([&] {
    ++second;
    return true;
  });
  q.execute_one();
  q.execute_one();
  q.execute_one();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  q.execute_all();
  EXPECT_EQ(first, 1);
}

}  // namespace
