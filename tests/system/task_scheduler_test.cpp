/*
 * Checks when the scheduler hands jobs to the task manager, using a wall clock the test moves by
 * hand. A job goes from schedule_at to the scheduler, and once its time has come to the manager
 * installed in task_manager::ptr, whose workers run it and record its name. Real sleeps serve only
 * to give a wrong early or late run the chance to show.
 */
#include "system/tasks/task_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "system/tasks/task_manager.h"
#include "tests/support/wait_until.h"

namespace {
using namespace std::chrono_literals;
using kavo::system::scheduler_time_point;
using kavo::system::task_manager;
using kavo::system::task_scheduler;
using kavo::test::wait_until;

// A wall clock that moves only when the test says, so due times do not depend on the machine's load.
struct fake_wall_clock {
  // Atomic because the test advances it while the scheduler may be reading it from its own thread.
  std::atomic<int64_t> us{1'700'000'000'000'000};

  scheduler_time_point now() const { return scheduler_time_point(std::chrono::microseconds(us.load())); }
  void advance(std::chrono::microseconds by) { us += by.count(); }
};

class task_scheduler_test : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.start(2);
    // Installed before the scheduler starts, so a due job finds a manager to go to.
    task_manager::ptr = &manager;
    ASSERT_TRUE(scheduler.start());
  }
  void TearDown() override {
    // The scheduler stops first, so it hands nothing to a manager that is shutting down. Some
    // tests have already stopped one of the two, so both stops must bear being repeated.
    scheduler.stop();
    manager.stop();
    task_manager::ptr = nullptr;
  }

  // The returned job captures the fixture and locks its mutex, since two workers may run jobs at
  // once.
  std::function<void()> record(const std::string& name) {
    return [this, name] {
      std::lock_guard lock(mutex);
      ran.push_back(name);
    };
  }
  std::vector<std::string> ran_jobs() {
    std::lock_guard lock(mutex);
    return ran;
  }
  size_t ran_count() { return ran_jobs().size(); }

  // Declared before the scheduler, which reads it through the clock callback, so it exists first
  // and is destroyed later.
  fake_wall_clock wall;
  task_manager manager;
  task_scheduler scheduler{[this] { return wall.now(); }};
  std::mutex mutex;
  std::vector<std::string> ran;
};

TEST_F(task_scheduler_test, jobs_are_handed_over_in_due_order_and_not_before_their_time) {
  // Added latest first, so the expected result comes from due times and not from the order of
  // insertion.
  scheduler.schedule_at(wall.now() + 500ms, record("+500"));
  scheduler.schedule_at(wall.now() + 100ms, record("+100"));

  wall.advance(100ms);
  ASSERT_TRUE(wait_until([&] { return ran_count() == 1; }));
  // The fake clock stands at +100 ms, so the second job must not run however much real time
  // passes.
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(ran_jobs(), (std::vector<std::string>{"+100"}));

  // 100 ms and 400 ms bring the clock to exactly +500 ms, which already counts as due.
  wall.advance(400ms);
  ASSERT_TRUE(wait_until([&] { return ran_count() == 2; }));
  EXPECT_EQ(ran_jobs(), (std::vector<std::string>{"+100", "+500"}));
}

TEST_F(task_scheduler_test, a_job_added_while_waiting_for_a_later_one_runs_at_its_own_time) {
  scheduler.schedule_at(wall.now() + 1h, record("+1h"));
  std::this_thread::sleep_for(20ms);  // the thread now sleeps towards the hour
  scheduler.schedule_at(wall.now() + 100ms, record("+100"));
  wall.advance(100ms);
  // Passes only if the earlier job wakes the thread from its wait for the one an hour away.
  ASSERT_TRUE(wait_until([&] { return ran_count() == 1; }, 5s));
  EXPECT_EQ(ran_jobs(), (std::vector<std::string>{"+100"}));
}

TEST_F(task_scheduler_test, a_job_due_in_the_past_is_handed_over_at_once) {
  scheduler.schedule_at(wall.now() - 1s, record("past"));
  ASSERT_TRUE(wait_until([&] { return ran_count() == 1; }, 5s));
}

TEST_F(task_scheduler_test, stop_drops_waiting_jobs_without_waiting_for_them) {
  auto capture = std::make_shared<int>(0);
  std::atomic<int> runs{0};
  scheduler.schedule_at(wall.now() + 100ms, [&runs, capture] { ++runs; });
  scheduler.schedule_at(wall.now() + 500ms, [&runs, capture] { ++runs; });
  scheduler.schedule_at(wall.now() + 1h, [&runs, capture] { ++runs; });

  // Measured on the real steady clock, because the fake one does not move during stop.
  const auto before = std::chrono::steady_clock::now();
  scheduler.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << "stop waited for a due time";
  EXPECT_EQ(capture.use_count(), 1) << "dropped jobs are destroyed";

  // Already due, yet it must not run, because the scheduler has stopped.
  scheduler.schedule_at(wall.now() - 1s, [&runs] { ++runs; });
  wall.advance(2h);
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(runs, 0);
}

TEST_F(task_scheduler_test, due_jobs_stay_unrun_once_the_task_manager_has_stopped) {
  // The pointer still refers to the manager, so the due job is offered to one that has stopped and
  // refuses it.
  manager.stop();
  std::atomic<int> runs{0};
  scheduler.schedule_at(wall.now(), [&runs] { ++runs; });
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(runs, 0);
}

}  // namespace
