/*
 * Drives the process-wide task manager through its life: start, named jobs on workers, results
 * posted back to the main loop, and stop. Tests that need a fixed order use one worker and hold it
 * with a blocking job, so that later jobs pile up behind it. Work posted to the main thread runs
 * only while the test itself drains that queue. As the manager is shared by the whole program,
 * each test must leave it stopped for the next.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/log/logger.h"
#include "core/tasks/dispatcher.h"
#include "core/tasks/task_manager.h"
#include "core/threads/main_thread.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace kavo;
using core::task_manager;
using namespace std::chrono_literals;

// Keeps the process-wide manager from outliving a failed test.
struct stop_at_exit {
  // Also runs after a test has stopped the manager itself, which relies on a second stop doing
  // nothing.
  ~stop_at_exit() { task_manager::stop(); }
};

// Runs the main loop of the test until `done` or a generous deadline.
template <class Done>
bool main_loop_until(Done done) {
  // The deadline turns a lost job into a failed test instead of a hang. Each round waits at most
  // 10 ms, so the condition and the deadline are looked at again even when no work arrives.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    core::utils::wait_for_main_thread_work(10ms);
    core::utils::drain_main_thread_queue();
  }
  return true;
}

TEST(task_manager, named_jobs_post_every_result_to_the_main_loop) {
  ASSERT_TRUE(core::utils::is_main_thread());
  stop_at_exit guard;
  ASSERT_TRUE(task_manager::start(4));
  constexpr int job_count = 1000;
  std::vector<int> results(job_count, -1);  // touched on the main thread only
  int received = 0;
  for (int i = 0; i < job_count; ++i) {
    ASSERT_TRUE(task_manager::enqueue("square " + std::to_string(i), [i, &results, &received] {
      const int value = i * i;
      // The square is computed on a worker, but the results are written by this inner job on the
      // main thread. That is why the counter can be a plain int.
      core::dispatcher::queue([i, value, &results, &received] {
        results[static_cast<size_t>(i)] = value;
        ++received;
      });
    }));
  }
  ASSERT_TRUE(main_loop_until([&] { return received == job_count; })) << "received " << received;
  for (int i = 0; i < job_count; ++i) EXPECT_EQ(results[static_cast<size_t>(i)], i * i) << i;
  task_manager::stop();
}

TEST(task_manager, more_than_512_waiting_jobs_lose_none) {
  stop_at_exit guard;
  ASSERT_TRUE(task_manager::start(1));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> blocker_running;
  ASSERT_TRUE(task_manager::enqueue("", [&] {
    blocker_running.set_value();
    released.wait();
  }));
  // The worker must have taken the blocker before the others are queued, or it would be listed
  // among the waiting jobs and spoil the exact count.
  blocker_running.get_future().wait();

  constexpr int waiting_count = 1500;
  std::vector<int> order;  // written by the single worker only
  std::atomic<int> done{0};
  for (int i = 0; i < waiting_count; ++i) {
    ASSERT_TRUE(task_manager::enqueue("job " + std::to_string(i), [i, &order, &done] {
      order.push_back(i);
      // Raised after the push, so a count of 1500 means that every element is in the list.
      ++done;
    }));
  }
  fbvector<fbstring> waiting;
  fbvector<core::job_status> running;
  task_manager::get_status(waiting, running);
  ASSERT_EQ(waiting.size(), static_cast<size_t>(waiting_count));
  EXPECT_EQ(waiting.front(), "job 0");
  EXPECT_EQ(waiting.back(), "job 1499");
  ASSERT_EQ(running.size(), 1u);
  // The blocker was queued with an empty name, and this is how the status shows it.
  EXPECT_EQ(running[0].name, "<no-name>");
  EXPECT_EQ(running[0].worker, 0u);
  EXPECT_FALSE(task_manager::busy());  // a job is waiting

  release.set_value();
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (done < waiting_count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(done.load(), waiting_count);
  task_manager::stop();
  // With one worker, jobs run in the order they were queued, so element i holds i.
  for (int i = 0; i < waiting_count; ++i) ASSERT_EQ(order[static_cast<size_t>(i)], i);
  // Nothing waits after the stop and the answer is true, the reverse of the one given while 1500
  // jobs were waiting.
  EXPECT_TRUE(task_manager::busy());
}

TEST(task_manager, enqueue_outside_start_and_stop_is_refused_with_a_log_line) {
  test::temp_dir dir;
  ASSERT_TRUE(core::start_logger(dir.file("tasks.log"), core::LogLevel::Default, false));
  int ran = 0;
  EXPECT_FALSE(task_manager::enqueue("early", [&] { ++ran; }));
  // The largest int is accepted as a worker count, while 0 is refused further down.
  ASSERT_TRUE(task_manager::start(2147483647));
  EXPECT_FALSE(task_manager::start(2));  // already started
  task_manager::stop();
  task_manager::stop();  // a second stop does nothing
  EXPECT_FALSE(task_manager::enqueue("late", [&] { ++ran; }));
  EXPECT_FALSE(task_manager::start(0));
  // The logger is shut down before its file is read, so no more lines are on their way.
  core::shutdown_logger();
  EXPECT_EQ(ran, 0);

  std::ifstream in(dir.file("tasks.log"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("task_manager::enqueue: not started, job \"early\" refused"), std::string::npos) << text;
  EXPECT_NE(text.find("job \"late\" refused"), std::string::npos) << text;
}

TEST(task_manager, a_throwing_job_does_not_end_its_worker) {
  stop_at_exit guard;
  // A single worker, so the second job can run only if that same thread outlived the exception.
  ASSERT_TRUE(task_manager::start(1));
  std::promise<void> after;
  ASSERT_TRUE(task_manager::enqueue("throws", [] { throw std::runtime_error("bad job"); }));
  ASSERT_TRUE(task_manager::enqueue("after", [&] { after.set_value(); }));
  EXPECT_EQ(after.get_future().wait_for(60s), std::future_status::ready);
  task_manager::stop();
}

TEST(task_manager, stop_drops_waiting_jobs_without_running_them) {
  stop_at_exit guard;
  ASSERT_TRUE(task_manager::start(1));
  std::promise<void> running;
  std::atomic<bool> release{false};
  ASSERT_TRUE(task_manager::enqueue("blocker", [&] {
    running.set_value();
    while (!release) std::this_thread::sleep_for(1ms);
  }));
  running.get_future().wait();
  std::atomic<int> ran{0};
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(task_manager::enqueue("dropped", [&] { ++ran; }));
  // Stopping happens on another thread because the blocker still holds the worker, and it is this
  // thread that has to release it.
  std::thread stopper([] { task_manager::stop(); });
  // Once the stop has begun, new jobs are refused; those accepted before it are dropped with the rest.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (task_manager::enqueue("during stop", [&] { ++ran; }) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  // Released only after a job has been refused, which shows that the stop has begun. Any earlier,
  // the worker could pick up one of the waiting jobs and run it.
  release = true;
  stopper.join();
  EXPECT_EQ(ran.load(), 0);
}

}  // namespace
