// The GPU task processor over a GPU stub: batching, the two buffers in flight, completion reports,
// stop, and producers that never wait for a batch being encoded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <semaphore>
#include <vector>

#include "stub_transfer_backend.h"
#include "system/tasks/task_manager.h"
#include "system/transfers/gfx_async.h"
#include "system/transfers/gfx_processor.h"
#include "tests/support/wait_until.h"

namespace {

using kavo::system::gfx_processor;
using kavo::system::gl_command_buffer;
namespace gfx_async = kavo::system::gfx_async;

// What a task's on_complete saw, copied out of the context so that the test can check it after the
// callback has returned.
struct completion {
  gl_command_buffer* buffer = nullptr;
  bool executed = false;
  uint64_t user_value = 0;
  double gpu_time = -1.0;
};

// Runs a real processor and task manager over a stub GPU and publishes both through their static
// pointers. Callbacks record what they see in vectors under one mutex, and the test thread polls
// them with wait_until.
class gfx_processor_test : public ::testing::Test {
 protected:
  void SetUp() override {
    tasks.start(0);
    kavo::system::task_manager::ptr = &tasks;
    processor = std::make_unique<gfx_processor>(gpu.backend());
    ASSERT_TRUE(processor->start());
    gfx_processor::ptr = processor.get();
  }
  void TearDown() override {
    // A test can end early with the GPU still held, so the hold is lifted before stop.
    gpu.hold(false);
    processor->stop();
    // The pointer is cleared before the processor is destroyed, and the task manager stops after
    // it, since completions depend on a running one.
    gfx_processor::ptr = nullptr;
    processor.reset();
    tasks.stop();
    kavo::system::task_manager::ptr = nullptr;
  }

  // A task that records its work's batch and its completion.
  gfx_async::task recorded(uint64_t value) {
    gfx_async::task t;
    t.user_value = value;
    t.work = [this, value](gfx_async::context& c) {
      std::lock_guard lock(mutex);
      work_order.push_back(value);
      work_buffer.push_back(c.command_buffer);
    };
    t.on_complete = [this](gfx_async::context& c) {
      std::lock_guard lock(mutex);
      completions.push_back({c.command_buffer, c.executed, c.user_value, c.gpu_time});
    };
    return t;
  }

  // A task whose work blocks the processor thread until `release_work` is called.
  gfx_async::task blocking() {
    // It has no on_complete, so it never counts in completed().
    gfx_async::task t;
    t.work = [this](gfx_async::context&) {
      work_entered.release();
      work_gate.acquire();
    };
    return t;
  }
  void release_work() { work_gate.release(); }

  size_t completed() {
    std::lock_guard lock(mutex);
    return completions.size();
  }

  kavo::test::stub_transfer_gpu gpu;
  kavo::system::task_manager tasks;
  std::unique_ptr<gfx_processor> processor;
  // Guards the three vectors below, which callbacks fill while the test thread reads them.
  std::mutex mutex;
  std::vector<uint64_t> work_order;
  std::vector<gl_command_buffer*> work_buffer;
  std::vector<completion> completions;
  // Both start at zero: the first tells the test that the work has begun, the second keeps that
  // work waiting until the test lets it go.
  std::binary_semaphore work_entered{0};
  std::binary_semaphore work_gate{0};
};

TEST_F(gfx_processor_test, eleven_tasks_pushed_while_busy_run_as_batches_of_ten_and_one_in_order) {
  ASSERT_TRUE(gfx_async::push(blocking()));
  // Once the blocking work has begun, its batch is already formed, so the eleven tasks gather in
  // the queue together. Without this wait some could join the first batch and shift the split.
  work_entered.acquire();
  for (uint64_t i = 1; i <= 11; ++i) ASSERT_TRUE(gfx_async::push(recorded(i)));
  release_work();
  ASSERT_TRUE(kavo::test::wait_until([&] { return completed() == 11; }));
  std::lock_guard lock(mutex);
  for (uint64_t i = 0; i < 11; ++i) EXPECT_EQ(work_order[i], i + 1);
  for (size_t i = 1; i < 10; ++i) EXPECT_EQ(work_buffer[i], work_buffer[0]) << "task " << i + 1;
  EXPECT_NE(work_buffer[10], work_buffer[0]) << "the eleventh task starts a batch of its own";
  for (const completion& c : completions) {
    EXPECT_TRUE(c.executed);
    EXPECT_GE(c.gpu_time, 0.0);
  }
}

TEST_F(gfx_processor_test, a_third_batch_waits_until_one_of_two_on_the_gpu_completed) {
  gpu.hold(true);
  for (uint64_t i = 1; i <= 2; ++i) {
    ASSERT_TRUE(gfx_async::push(recorded(i)));
    // Waiting for each commit keeps the two tasks in separate batches; pushed in one go they could
    // share a batch and leave room for the third.
    ASSERT_TRUE(kavo::test::wait_until([&] { return gpu.committed() == i; }));
  }
  ASSERT_TRUE(gfx_async::push(recorded(3)));
  // That something does not happen can be seen only by allowing it time, here 50 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(work_order.size(), 2u) << "the third batch was encoded with two on the GPU";
  }
  gpu.hold(false);
  ASSERT_TRUE(kavo::test::wait_until([&] { return completed() == 3; }));
}

TEST_F(gfx_processor_test, completions_report_execution_failure_values_and_groups) {
  // An empty work still completes as executed.
  gfx_async::task no_work = recorded(7);
  no_work.work = nullptr;
  ASSERT_TRUE(gfx_async::push(no_work));
  ASSERT_TRUE(kavo::test::wait_until([&] { return completed() == 1; }));

  // A group: one batch, one gpu time, user value 0 for every member.
  gfx_async::task members[3] = {recorded(1), recorded(2), recorded(3)};
  ASSERT_TRUE(gfx_async::push_task_group(members, 3));
  ASSERT_TRUE(kavo::test::wait_until([&] { return completed() == 4; }));

  // A batch whose command buffer failed tells on_complete so.
  gpu.fail_batches = true;
  // The earlier batches have all completed by now, so the failure switch touches this one alone.
  ASSERT_TRUE(gfx_async::push(recorded(9)));
  ASSERT_TRUE(kavo::test::wait_until([&] { return completed() == 5; }));

  std::lock_guard lock(mutex);
  EXPECT_TRUE(completions[0].executed);
  EXPECT_EQ(completions[0].user_value, 7u);
  for (size_t i = 1; i <= 3; ++i) {
    EXPECT_TRUE(completions[i].executed);
    // The members were made with 1, 2 and 3, so a 0 here shows that the group replaced their own
    // values. They sit at 1 to 3 because the task without work came first.
    EXPECT_EQ(completions[i].user_value, 0u);
    EXPECT_EQ(completions[i].gpu_time, completions[1].gpu_time);
    EXPECT_EQ(completions[i].buffer, completions[1].buffer);
  }
  EXPECT_FALSE(completions[4].executed) << "a failed batch completed as if it had run";
  // A failed batch still names its command buffer, which tells it from a task that was never run:
  // that one completes with null.
  EXPECT_NE(completions[4].buffer, nullptr);
  EXPECT_EQ(completions[4].gpu_time, 0.0);
}

TEST_F(gfx_processor_test, a_producer_is_not_held_up_while_a_batch_is_encoded) {
  ASSERT_TRUE(gfx_async::push(blocking()));
  work_entered.acquire();
  // The push runs on a thread of its own because the test thread alone can release the work; if
  // push waited for the batch, calling it here would hang the test.
  auto pushed = std::async(std::launch::async, [&] { return gfx_async::push(recorded(1)); });
  const bool returned = pushed.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // Comes before the assertion: leaving the test early would make the future's destructor wait for
  // a push that is still held up.
  release_work();
  ASSERT_TRUE(returned) << "push waited for the processor's batch";
  EXPECT_TRUE(pushed.get());
  ASSERT_TRUE(kavo::test::wait_until([&] { return completed() == 1; }));
}

TEST_F(gfx_processor_test, a_full_queue_refuses_instead_of_growing) {
  ASSERT_TRUE(gfx_async::push(blocking()));
  work_entered.acquire();
  // The cap of 1000 ends the loop even if the queue never refuses. The blocking task has already
  // left the queue, so the accepted count is the capacity itself.
  size_t accepted = 0;
  while (accepted < 1000 && gfx_async::push(recorded(accepted))) ++accepted;
  EXPECT_GE(accepted, 100u);
  EXPECT_EQ(accepted, gfx_processor::queue_capacity);
  std::vector<gfx_async::task> bulk = {recorded(9000), recorded(9001)};
  // The array is refused as a whole; the totals below count neither of its tasks until it is
  // pushed again.
  EXPECT_FALSE(gfx_async::push_task_array(bulk.data(), bulk.size()));
  release_work();
  ASSERT_TRUE(kavo::test::wait_until([&] { return completed() == accepted; }));
  EXPECT_TRUE(gfx_async::push_task_array(bulk.data(), bulk.size()));
  ASSERT_TRUE(kavo::test::wait_until([&] { return completed() == accepted + 2; }));
}

TEST_F(gfx_processor_test, stop_completes_queued_tasks_as_not_run_and_refuses_later_pushes) {
  ASSERT_TRUE(gfx_async::push(blocking()));
  work_entered.acquire();
  for (uint64_t i = 1; i <= 3; ++i) ASSERT_TRUE(gfx_async::push(recorded(i)));
  auto stopped = std::async(std::launch::async, [&] { processor->stop(); });
  // stop has to wait for the blocked work, so it runs on another thread. The work is released only
  // after running has turned false; earlier, the processor could take the three queued tasks as a
  // normal batch.
  ASSERT_TRUE(kavo::test::wait_until([&] { return !processor->running.load(); }));
  release_work();
  stopped.get();
  EXPECT_FALSE(gfx_async::push(recorded(4)));
  std::lock_guard lock(mutex);
  EXPECT_TRUE(work_order.empty()) << "work of a task queued at stop was called";
  ASSERT_EQ(completions.size(), 3u);
  for (const completion& c : completions) {
    EXPECT_FALSE(c.executed);
    EXPECT_EQ(c.buffer, nullptr);
  }
}

TEST_F(gfx_processor_test, without_a_running_task_manager_batches_still_flow_but_nothing_completes) {
  // Stopping it here means that TearDown stops the same manager a second time.
  tasks.stop();
  for (uint64_t i = 1; i <= 5; ++i) {
    ASSERT_TRUE(gfx_async::push(recorded(i)));
    // One task per batch: five batches pass the two-in-flight limit only when units come back.
    ASSERT_TRUE(kavo::test::wait_until([&] {
      std::lock_guard lock(mutex);
      return work_order.size() == i;
    }));
  }
  ASSERT_TRUE(kavo::test::wait_until([&] { return gpu.committed() == 0; }));
  EXPECT_EQ(completed(), 0u);
}

TEST_F(gfx_processor_test, a_typed_task_with_a_stale_buffer_encodes_nothing_and_completes_as_not_run) {
  gfx_async::upload_task upload;
  // Both ids are well formed, slot 1 at generation 2, but this test creates neither object, so
  // they resolve to nothing.
  upload.texture = kavo::system::texture{0x02000001};
  upload.buffer = kavo::system::gfx_buffer{0x02000001};
  std::promise<bool> executed;
  upload.on_complete = [&](gfx_async::context& c) { executed.set_value(c.executed); };
  ASSERT_TRUE(gfx_async::upload(upload));
  auto result = executed.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(result.get());
  EXPECT_EQ(gpu.writes.load(), 0);
}

}  // namespace
