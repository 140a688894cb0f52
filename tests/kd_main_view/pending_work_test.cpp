// Work the main view left on the process-wide task scheduler and main-thread queue when it is destroyed
// (an exit that skipped the window's close): the queue timers, the delayed show of a frame, the kept last
// frame of a stopped stream and the automatic connection come due after the view is gone, touch nothing
// of it, and give back the frames they hold. The view lives in sealed pages, so a job that reached it
// would fault.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "network/zmq/steady_time.h"
#include "system/tasks/task_manager.h"
#include "system/tasks/task_scheduler.h"
#include "tests/kd_main_view/main_view_fixture.h"
#include "tests/kd_main_view/task_services.h"
#include "tests/kd_main_view/sealed_view.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_until.h"

namespace {
using namespace std::chrono_literals;
using kavo::system::task_manager;
using kavo::system::task_scheduler;
using kavo::test::wait_until;

class work_after_the_view : public ::testing::Test {
 protected:
  void SetUp() override {
    kd::test::shared_memory_pool();
    // One worker: the jobs run one after the other in the order they came due.
    tasks.start(1);
  }
  void TearDown() override { tasks.stop(); }

  // Waits until every job that comes due within `delay` from now has run, then runs what they queued
  // for the main thread.
  void run_jobs_due_within(std::chrono::milliseconds delay) {
    std::atomic<bool> reached{false};
    scheduler.schedule_at(task_scheduler::system_now() + delay, [&reached] { reached.store(true); });
    ASSERT_TRUE(wait_until([&] { return reached.load(); }));
    manager.process_main_thread_queue();
  }

  kavo::test::log_capture log;
  kd::test::task_services tasks;
  kavo::system::task_manager& manager = tasks.manager;
  kavo::system::task_scheduler& scheduler = tasks.scheduler;
};

TEST_F(work_after_the_view, the_queue_timers_find_it_gone) {
  kd::test::sealed_view view;
  view->handle_image(kd::test::tagged_payload(1), kd::test::frame_header(1));  // timers at 3 and 4 periods
  view.destroy();
  run_jobs_due_within(400ms);
  EXPECT_FALSE(log.contains("Cleaning queue..."));
  EXPECT_TRUE(kd::test::memory_pool_whole());
}

TEST_F(work_after_the_view, a_kept_last_frame_waiting_for_the_main_thread_is_given_back) {
  kd::test::sealed_view view;
  view->handle_image(kd::test::tagged_payload(1), kd::test::frame_header(1));
  ASSERT_TRUE(wait_until([&] { return log.contains("Cleaning done."); }, 5s));
  view.destroy();
  run_jobs_due_within(300ms);
  EXPECT_TRUE(kd::test::memory_pool_whole());
}

TEST_F(work_after_the_view, a_frame_held_back_for_the_delay_is_given_back_on_the_scheduler_or_the_main_thread) {
  for (const bool handed_on_first : {false, true}) {
    SCOPED_TRACE(handed_on_first ? "its show already queued for the main thread" : "still on the scheduler");
    kd::test::sealed_view view;
    view->ndi.output.set_video_delay_ms(100);
    kd::frame_data frame;
    frame.data = kd::test::tagged_payload(1);
    frame.header.copy_from(kd::test::frame_header(1));
    frame.arrival = kavo::network::steady_now_ns();
    view->display_frame(frame);
    if (handed_on_first) {
      std::atomic<bool> handed{false};
      scheduler.schedule_at(task_scheduler::system_now() + 200ms, [&handed] { handed.store(true); });
      ASSERT_TRUE(wait_until([&] { return handed.load(); }));
    }
    view.destroy();
    run_jobs_due_within(300ms);
    EXPECT_TRUE(kd::test::memory_pool_whole());
  }
}

TEST_F(work_after_the_view, the_automatic_connection_does_not_start) {
  kd::test::sealed_view view;
  view->schedule_auto_connect();
  view.destroy();
  run_jobs_due_within(700ms);
  EXPECT_FALSE(log.contains("Auto-connect: checking available sources..."));
}

}  // namespace
