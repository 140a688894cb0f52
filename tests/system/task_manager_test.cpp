/*
 * Exercises the worker queue and the two main-thread queues of the task manager: order, nested
 * enqueues, refusal of bad or late jobs, status, long bursts, exceptions and shutdown. The test's
 * own thread starts the manager and acts as its main thread, draining the main queues by hand, so
 * main-thread jobs run at known points. Worker jobs run on their own, so the tests wait on atomics
 * or hold a worker with a promise before they look at results.
 */
#include "system/tasks/task_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/wait_until.h"

namespace {
using kavo::system::task_manager;
using kavo::test::wait_until;

// Records what ran, from any thread.
struct run_log {
  std::mutex mutex;
  std::vector<std::string> entries;

  void add(const std::string& entry) {
    std::lock_guard lock(mutex);
    entries.push_back(entry);
  }
  // Returns a copy made under the lock, so callers can inspect it while other threads go on
  // adding.
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return entries;
  }
};

TEST(task_manager, main_thread_jobs_run_in_order_and_jobs_they_queue_wait_for_the_next_drain) {
  task_manager manager;
  manager.start(2);
  run_log ran;
  manager.enqueue_main_thread("a", [&] { ran.add("a"); });
  manager.enqueue_main_thread("b", [&] {
    ran.add("b");
    // Queued while the drain is running b, so it must be left for the next call.
    manager.enqueue_main_thread("c", [&] { ran.add("c"); });
  });
  std::atomic<bool> worker_done{false};
  manager.enqueue("from worker", [&] {
    manager.enqueue_main_thread("w", [&] { ran.add("w"); });
    // Set after w is queued, so once the wait below ends, w is certain to be in the queue before
    // the first drain.
    worker_done = true;
  });
  ASSERT_TRUE(wait_until([&] { return worker_done.load(); }));

  manager.process_main_thread_queue();
  // The worker's job may have queued before or after a and b; c must wait.
  auto first = ran.get();
  // The three are a, b and w. Only the order of a before b is fixed, since w comes from another
  // thread.
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(std::count(first.begin(), first.end(), "c"), 0);
  EXPECT_LT(std::find(first.begin(), first.end(), "a"), std::find(first.begin(), first.end(), "b"));

  manager.process_main_thread_queue();
  EXPECT_EQ(ran.get().back(), "c");
  EXPECT_EQ(ran.get().size(), 4u);
}

TEST(task_manager, main_job_queued_by_a_pre_frame_job_runs_in_the_same_frame) {
  task_manager manager;
  manager.start(0);
  run_log ran;
  manager.enqueue_main_thread_pre_frame("pre", [&] {
    ran.add("pre");
    manager.enqueue_main_thread("main", [&] { ran.add("main"); });
  });
  // The pre-frame queue is drained first, as in a frame, so the job it adds is already waiting
  // when the main queue is drained.
  manager.process_main_thread_queue_pre_frame();
  manager.process_main_thread_queue();
  EXPECT_EQ(ran.get(), (std::vector<std::string>{"pre", "main"}));
}

TEST(task_manager, run_now_if_main_runs_inline_on_the_main_thread_and_queues_elsewhere) {
  task_manager manager;
  manager.start(0);
  run_log ran;
  manager.enqueue_main_thread("queued", [&] { ran.add("queued"); });
  // The true argument asks for an immediate run when the caller is on the main thread, so this job
  // overtakes the one already queued.
  EXPECT_TRUE(manager.enqueue_main_thread("inline", true, [&] { ran.add("inline"); }));
  EXPECT_EQ(ran.get(), (std::vector<std::string>{"inline"}));

  std::thread other([&] { manager.enqueue_main_thread("other", true, [&] { ran.add("other"); }); });
  other.join();
  // After the join the job from the other thread has been queued but not run: only "inline" is
  // recorded.
  EXPECT_EQ(ran.get().size(), 1u);
  manager.process_main_thread_queue();
  EXPECT_EQ(ran.get(), (std::vector<std::string>{"inline", "queued", "other"}));
}

TEST(task_manager, stop_discards_waiting_jobs_and_later_enqueues_do_nothing) {
  task_manager manager;
  // With start(0) no worker picks up the first job, so both jobs are still waiting when stop is
  // called.
  manager.start(0);
  auto capture = std::make_shared<int>(0);
  std::atomic<int> runs{0};
  manager.enqueue("waiting", [&runs, capture] { ++runs; });
  manager.enqueue_main_thread("waiting main", [&runs, capture] { ++runs; });
  manager.stop();
  // Each job held a copy of the pointer. A count of 1 means both closures were destroyed and only
  // the local remains.
  EXPECT_EQ(capture.use_count(), 1) << "discarded jobs are destroyed";

  EXPECT_FALSE(manager.enqueue("late", [&] { ++runs; }));
  EXPECT_FALSE(manager.enqueue_main_thread("late", [&] { ++runs; }));
  EXPECT_FALSE(manager.enqueue_main_thread("late", true, [&] { ++runs; }));
  EXPECT_FALSE(manager.enqueue_main_thread_pre_frame("late", [&] { ++runs; }));
  // Draining after stop must be harmless and must not run anything that was refused.
  manager.process_main_thread_queue();
  manager.process_main_thread_queue_pre_frame();
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(manager.is_running());
}

TEST(task_manager, empty_jobs_are_refused_on_every_queue) {
  kavo::test::log_capture log;
  task_manager manager;
  manager.start(1);
  // A std::function without a target. Calling it would throw, so each queue has to refuse it when
  // it is enqueued.
  const std::function<void()> empty;
  EXPECT_FALSE(manager.enqueue("w", empty));
  EXPECT_FALSE(manager.enqueue_main_thread("m", empty));
  EXPECT_FALSE(manager.enqueue_main_thread("i", true, empty));
  EXPECT_FALSE(manager.enqueue_main_thread_pre_frame("p", empty));
  manager.process_main_thread_queue();
  manager.process_main_thread_queue_pre_frame();
  // busy() returns true when no job is waiting, so this shows that none of the refused jobs was
  // queued.
  EXPECT_TRUE(manager.busy());
  EXPECT_EQ(log.count("empty job"), 4u);
}

TEST(task_manager, main_thread_enqueue_without_a_context_warns_and_drops) {
  kavo::test::log_capture log;
  // Never started, so there is no context to queue into.
  task_manager manager;
  bool ran = false;
  EXPECT_FALSE(manager.enqueue_main_thread("m", [&] { ran = true; }));
  EXPECT_FALSE(manager.enqueue_main_thread_pre_frame("p", [&] { ran = true; }));
  // The overload with the flag also refuses the job but does not log this warning, which is why
  // the count below is 1 and not 2.
  EXPECT_FALSE(manager.enqueue_main_thread("quiet", false, [&] { ran = true; }));
  manager.process_main_thread_queue();
  EXPECT_FALSE(ran);
  EXPECT_EQ(log.count("task_manager::enqueue_main_thread m_context is empty"), 1u);
  EXPECT_EQ(log.count("task_manager::enqueue_main_thread_pre_frame m_context is empty"), 1u);
}

TEST(task_manager, status_lists_waiting_names_and_shows_an_unnamed_running_job) {
  task_manager manager;
  manager.start(1);
  EXPECT_TRUE(manager.busy()) << "idle: nothing waits";
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> started{false};
  // Occupies the only worker until release is set, so a and b have to stay in the waiting list.
  manager.enqueue("", [&started, released] {
    started = true;
    released.wait();
  });
  // Without this wait the unnamed job could still be listed as waiting instead of running.
  ASSERT_TRUE(wait_until([&] { return started.load(); }));
  manager.enqueue("a", [] {});
  manager.enqueue("b", [] {});

  kavo::fbvector<kavo::fbstring> waiting;
  kavo::fbvector<kavo::system::task_status> running;
  manager.get_status(waiting, running);
  EXPECT_EQ(waiting, (kavo::fbvector<kavo::fbstring>{"a", "b"}));
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].name, "<no-name>");
  EXPECT_EQ(running[0].worker, 0u);
  // False now, because two jobs wait behind the running one.
  EXPECT_FALSE(manager.busy());

  release.set_value();
  ASSERT_TRUE(wait_until([&] {
    // Refills both lists on each poll. They become empty together only after the held job, a and b
    // have finished.
    manager.get_status(waiting, running);
    return waiting.empty() && running.empty();
  }));
  EXPECT_TRUE(manager.busy());
}

// The queue rings have 512 slots; a burst beyond them must neither lap a waiting job nor reorder.
TEST(task_manager, bursts_beyond_the_ring_keep_every_job_in_order) {
  constexpr int burst = 2000;
  task_manager manager;
  manager.start(1);
  std::promise<void> release;
  auto released = release.get_future().share();
  // Holds the single worker so that the whole burst piles up behind it.
  manager.enqueue("gate", [released] { released.wait(); });
  std::vector<int> worker_order;
  std::atomic<int> worker_runs{0};
  std::vector<int> main_order;
  for (int i = 0; i < burst; ++i) {
    manager.enqueue("job" + std::to_string(i), [&worker_order, &worker_runs, i] {
      // Needs no lock: one worker does all the writes, and the test reads only after worker_runs
      // reaches the burst. The counter must therefore be raised after the push.
      worker_order.push_back(i);
      ++worker_runs;
    });
    manager.enqueue_main_thread("main", [&main_order, i] { main_order.push_back(i); });
  }
  kavo::fbvector<kavo::fbstring> waiting;
  kavo::fbvector<kavo::system::task_status> running;
  // Until the worker has taken the gate job, that job would count as waiting too and the size
  // would be 2001.
  ASSERT_TRUE(wait_until([&] {
    manager.get_status(waiting, running);
    return running.size() == 1;
  }));
  ASSERT_EQ(waiting.size(), static_cast<size_t>(burst));
  EXPECT_EQ(waiting.front(), "job0");
  EXPECT_EQ(waiting.back(), "job" + std::to_string(burst - 1));

  release.set_value();
  // Runs all 2000 main-thread jobs on this thread, so main_order needs no synchronisation.
  manager.process_main_thread_queue();
  ASSERT_TRUE(wait_until([&] { return worker_runs == burst; }));
  std::vector<int> expected(burst);
  for (int i = 0; i < burst; ++i) expected[static_cast<size_t>(i)] = i;
  EXPECT_EQ(worker_order, expected);
  EXPECT_EQ(main_order, expected);
}

TEST(task_manager, a_job_that_throws_is_logged_and_its_thread_goes_on) {
  kavo::test::log_capture log;
  task_manager manager;
  manager.start(1);
  std::atomic<bool> after_worker{false};
  manager.enqueue("bad lut", [] { throw std::runtime_error("malformed cube file"); });
  // Shares the single worker with the throwing job, so it can run only if that thread survived the
  // exception.
  manager.enqueue("next", [&] { after_worker = true; });
  ASSERT_TRUE(wait_until([&] { return after_worker.load(); }));

  bool after_main = false;
  bool after_pre = false;
  // An int is not a std::exception and has no message, so it is logged as unknown.
  manager.enqueue_main_thread("bad", [] { throw 42; });
  manager.enqueue_main_thread("next", [&] { after_main = true; });
  manager.enqueue_main_thread_pre_frame("bad", [] { throw std::logic_error("pre-frame"); });
  manager.enqueue_main_thread_pre_frame("next", [&] { after_pre = true; });
  manager.process_main_thread_queue_pre_frame();
  manager.process_main_thread_queue();
  EXPECT_TRUE(after_main);
  EXPECT_TRUE(after_pre);
  EXPECT_EQ(log.count("Exception: malformed cube file"), 1u);
  EXPECT_EQ(log.count("Exception: unknown"), 1u);
  EXPECT_EQ(log.count("Exception: pre-frame"), 1u);
}

// Producers keep enqueuing while the owner stops the manager: none may reach a freed context.
TEST(task_manager, enqueue_racing_stop_is_safe) {
  auto manager = std::make_unique<task_manager>();
  manager->start(2);
  std::atomic<bool> done{false};
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&] {
      while (!done) {
        // The lambdas do nothing but are real callables, so they are not refused as empty jobs.
        manager->enqueue("w", [] {});
        manager->enqueue_main_thread("m", [] {});
        manager->enqueue_main_thread_pre_frame("p", [] {});
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  manager->process_main_thread_queue();
  manager->stop();
  // Gives the producers time to go on enqueuing into the stopped manager. The object itself lives
  // until after the joins; only its running state has ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  done = true;
  for (auto& producer : producers) producer.join();
  EXPECT_FALSE(manager->is_running());
}

}  // namespace
