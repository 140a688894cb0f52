#pragma once
// The process-wide task manager and task scheduler that the main view's timers and main-thread jobs run
// on, started for a test and stopped, with their pointers cleared, when it says (the timers hold the
// view, so a test stops the services before its view goes).
#include <gtest/gtest.h>

#include "system/tasks/task_manager.h"
#include "system/tasks/task_scheduler.h"

namespace kd::test {

struct task_services {
  kavo::system::task_manager manager;
  kavo::system::task_scheduler scheduler;

  void start(int workers) {
    manager.start(workers);
    kavo::system::task_manager::ptr = &manager;
    ASSERT_TRUE(scheduler.start());
    kavo::system::task_scheduler::ptr = &scheduler;
  }
  void stop() {
    scheduler.stop();
    manager.stop();
    kavo::system::task_scheduler::ptr = nullptr;
    kavo::system::task_manager::ptr = nullptr;
  }
};

}  // namespace kd::test
