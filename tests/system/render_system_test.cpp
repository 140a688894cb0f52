// The render system's frame state: the per-frame text buffer and the frame-complete callbacks, which
// must reach the main thread once per registration, in order, and never under a key nothing drains.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "system/backends/gl_command_buffer.h"
#include "system/gpu/render_system.h"
#include "system/gpu/system_globals.h"
#include "system/tasks/task_manager.h"
#include "tests/support/log_capture.h"

namespace {
using namespace kavo::system;

// The "16 bytes" in this text is the size of the buffer the test below installs, so the two must
// change together.
const char* const exhausted_warning = "str_fmt: per-frame stack buffer exhausted (16 bytes), output truncated";

// Each text takes its length plus a terminator. The first needs 10 + 1 = 11 of the 16 bytes, which
// leaves 5, so the second is cut to "abcd" and its terminator. The third finds nothing left and
// gets an empty text from elsewhere. Both shortened calls count as truncations, but they share one
// warning.
TEST(render_system_frame_state, str_fmt_cuts_at_the_buffer_end_and_warns_once_per_frame) {
  kavo::test::log_capture log;
  render_system renderer;
  char buffer[16];
  renderer.set_stack_buffer(buffer, sizeof buffer);

  EXPECT_STREQ(renderer.str_fmt("{}", "abcdefghij"), "abcdefghij");
  EXPECT_EQ(renderer.stack_used, 11u);
  EXPECT_STREQ(renderer.str_fmt("{}", "abcdefghij"), "abcd");
  EXPECT_EQ(renderer.stack_used, 16u);
  const char* third = renderer.str_fmt("{}", "abcdefghij");
  EXPECT_STREQ(third, "");
  EXPECT_TRUE(third < buffer || third >= buffer + sizeof buffer) << "the empty text is not in the buffer";
  EXPECT_EQ(log.count(exhausted_warning), 1u);
  EXPECT_EQ(renderer.stack_truncations, 2u);

  // Installing a buffer starts a new frame, even when it is the same memory: usage moves to
  // stack_used_prev, the peak is updated and the warning is armed again.
  renderer.set_stack_buffer(buffer, sizeof buffer);
  EXPECT_EQ(renderer.stack_used_prev, 16u);
  EXPECT_EQ(renderer.stack_used_peak, 16u);
  EXPECT_STREQ(renderer.str_fmt("{}-{}", 1, 2), "1-2");
  renderer.str_fmt("{}", "0123456789abcdefghij");
  EXPECT_EQ(log.count(exhausted_warning), 2u) << "a new frame may warn again";

  // The first call closes the frame that was filled to the end; the second closes one in which
  // nothing was formatted, hence a previous use of 0 beside a peak of 16.
  renderer.set_stack_buffer(buffer, sizeof buffer);
  renderer.set_stack_buffer(buffer, sizeof buffer);
  EXPECT_EQ(renderer.stack_used_prev, 0u);
  EXPECT_EQ(renderer.stack_used_peak, 16u) << "the peak keeps the largest frame";
}

// Callers get a valid empty string rather than null, and the call still counts as a truncation.
TEST(render_system_frame_state, str_fmt_without_a_buffer_returns_an_empty_text) {
  render_system renderer;
  EXPECT_STREQ(renderer.str_fmt("{}", 42), "");
  EXPECT_EQ(renderer.stack_truncations, 1u);
}

// Publishes its own task manager and renderer through the static ptr members, which the code under
// test uses to find them. The callbacks append to ran and threads without a lock, which holds as
// long as they run inside process_main_thread_queue on the test's thread.
class frame_callbacks : public testing::Test {
 protected:
  void SetUp() override {
    tasks.start(1);
    task_manager::ptr = &tasks;
    render_system::ptr = &renderer;
  }
  // The static pointers are cleared first so that none of them refers to a fixture member once it
  // is stopped or destroyed.
  void TearDown() override {
    render_system::ptr = nullptr;
    task_manager::ptr = nullptr;
    tasks.stop();
  }

  task_manager tasks;
  render_system renderer;
  gl_command_buffer frame_a;
  gl_command_buffer frame_b;
  std::vector<std::string> ran;
  std::vector<std::thread::id> threads;

  // The name is copied into the callback, but the fixture is captured by pointer, so a callback
  // must not run after the fixture is gone.
  std::function<void()> record(std::string name) {
    return [this, name] {
      ran.push_back(name);
      threads.push_back(std::this_thread::get_id());
    };
  }
};

// Order is kept within a buffer, while the buffers themselves follow their completion: frame_b
// finishes first here, so b1 runs before a1 and a2 although it was registered last.
TEST_F(frame_callbacks, run_on_the_main_thread_in_registration_order_once_their_buffer_completes) {
  renderer.command_buffer = &frame_a;
  renderer.on_frame_complete(record("a1"));
  renderer.on_frame_complete(record("a2"));
  renderer.command_buffer = &frame_b;
  renderer.on_frame_complete(record("b1"));
  renderer.command_buffer = nullptr;

  tasks.process_main_thread_queue();
  EXPECT_TRUE(ran.empty()) << "nothing runs before its buffer completes";

  // Completion handlers call this on their own thread.
  std::thread([&] {
    renderer.process_frame_complete_callbacks_for_buffer(&frame_b);
    renderer.process_frame_complete_callbacks_for_buffer(&frame_a);
    renderer.process_frame_complete_callbacks_for_buffer(&frame_a);  // already drained: no second job
    renderer.process_frame_complete_callbacks_for_buffer(nullptr);
  }).join();
  EXPECT_TRUE(ran.empty()) << "callbacks wait for the main thread's drain";

  tasks.process_main_thread_queue();
  EXPECT_EQ(ran, (std::vector<std::string>{"b1", "a1", "a2"}));
  for (const auto& id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  tasks.process_main_thread_queue();
  EXPECT_EQ(ran.size(), 3u);
}

// A callback belongs to the current buffer only until that buffer is committed. "late" is
// registered while command_buffer still points at the committed frame_a, so it is held back and
// goes out with frame_b, ahead of "b" because it was registered earlier.
TEST_F(frame_callbacks, registered_after_the_frames_commit_runs_once_with_the_next_frames_completion) {
  // The committed buffer's completion may drain before or after the late registration.
  for (const bool drained_first : {false, true}) {
    SCOPED_TRACE(drained_first ? "drained before the registration" : "drained after the registration");
    ran.clear();
    // The buffers are reused by the second round, so the status has to go back to enqueued;
    // otherwise "a" would itself count as registered after the commit.
    frame_a.status = command_buffer_status::enqueued;
    renderer.command_buffer = &frame_a;
    renderer.on_frame_complete(record("a"));
    frame_a.status = command_buffer_status::committed;  // the shell committed; the frame has not ended
    frame_a.commit_serial = 10;
    if (drained_first) renderer.process_frame_complete_callbacks_for_buffer(&frame_a);
    renderer.on_frame_complete(record("late"));
    if (!drained_first) renderer.process_frame_complete_callbacks_for_buffer(&frame_a);
    renderer.command_buffer = nullptr;
    tasks.process_main_thread_queue();
    EXPECT_EQ(ran, (std::vector<std::string>{"a"})) << "work issued after a commit is not behind its fence";

    frame_b.status = command_buffer_status::enqueued;
    renderer.command_buffer = &frame_b;
    renderer.on_frame_complete(record("b"));
    frame_b.status = command_buffer_status::committed;
    frame_b.commit_serial = 11;
    renderer.command_buffer = nullptr;
    renderer.process_frame_complete_callbacks_for_buffer(&frame_b);
    tasks.process_main_thread_queue();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "late", "b"}));
    // Both buffers have been drained by now, so completing them again must add no job.
    renderer.process_frame_complete_callbacks_for_buffer(&frame_a);
    renderer.process_frame_complete_callbacks_for_buffer(&frame_b);
    tasks.process_main_thread_queue();
    EXPECT_EQ(ran.size(), 3u) << "a callback ran twice";
  }
}

// Sealing takes the callbacks gathered so far out of async_callbacks and returns them as a
// separate list for that frame's completion. Later pushes start a new list, so "frame 2" cannot
// run when frame 1 completes. With nothing gathered, the result is null.
TEST_F(frame_callbacks, sealed_async_callbacks_keep_to_their_frame) {
  renderer.async_callbacks.push_back(record("frame 1"));
  render_system::callback_list* first = renderer.seal_async_callbacks();
  renderer.async_callbacks.push_back(record("frame 2"));  // the next frame, before the first completed
  renderer.process_sealed_callbacks(first);
  tasks.process_main_thread_queue();
  EXPECT_EQ(ran, (std::vector<std::string>{"frame 1"}));
  renderer.process_sealed_callbacks(renderer.seal_async_callbacks());
  tasks.process_main_thread_queue();
  EXPECT_EQ(ran, (std::vector<std::string>{"frame 1", "frame 2"}));
  EXPECT_EQ(renderer.seal_async_callbacks(), nullptr) << "nothing left to seal";
}

// With no current command buffer there is no completion to wait for, so the callback goes straight
// to the main thread's queue.
TEST_F(frame_callbacks, registered_outside_a_frame_runs_at_the_next_drain_instead_of_waiting_forever) {
  ASSERT_EQ(renderer.command_buffer.load(), nullptr);
  renderer.on_frame_complete(record("outside"));
  tasks.process_main_thread_queue();
  EXPECT_EQ(ran, (std::vector<std::string>{"outside"}));
  renderer.process_frame_complete_callbacks();
  EXPECT_EQ(ran.size(), 1u) << "nothing was left filed under the null command buffer";
}

// Covers both routes, with a current buffer and without one. TearDown stops the task manager a
// second time, so stop has to accept repeated calls.
TEST_F(frame_callbacks, are_dropped_while_the_task_manager_is_stopped) {
  tasks.stop();
  renderer.command_buffer = &frame_a;
  renderer.on_frame_complete(record("dropped"));
  renderer.command_buffer = nullptr;
  renderer.on_frame_complete(record("dropped too"));
  renderer.process_frame_complete_callbacks_for_buffer(&frame_a);
  tasks.process_main_thread_queue();
  EXPECT_TRUE(ran.empty());
}

// The list is emptied when it is handed over, but the callbacks run later, at the main thread's
// drain, in the order they were pushed.
TEST_F(frame_callbacks, async_callbacks_run_as_one_main_thread_job) {
  renderer.async_callbacks.push_back(record("x"));
  renderer.async_callbacks.push_back(record("y"));
  renderer.process_async_frame_complete_callbacks();
  EXPECT_TRUE(renderer.async_callbacks.empty());
  EXPECT_TRUE(ran.empty());
  tasks.process_main_thread_queue();
  EXPECT_EQ(ran, (std::vector<std::string>{"x", "y"}));
}

// get_globals follows g_current_globals and falls back to g_main_globals when that is null,
// whereas get_globals_context keeps returning the main record.
TEST(gpu_globals, own_record_until_another_is_installed) {
  EXPECT_EQ(get_globals(), &g_main_globals);
  system_globals_context other;
  other.main_thread = pthread_self();
  g_current_globals = &other;
  EXPECT_EQ(get_globals(), &other);
  EXPECT_EQ(get_globals_context(), &g_main_globals);
  EXPECT_TRUE(is_main_thread());
  // Starts as true so that the check below fails if the thread never stores its answer.
  bool elsewhere = true;
  std::thread([&] { elsewhere = is_main_thread(); }).join();
  EXPECT_FALSE(elsewhere);
  // The installed record is a local of this test, so the global pointer must be reset before it
  // goes out of scope.
  g_current_globals = nullptr;
  EXPECT_EQ(get_globals(), &g_main_globals);
}

// The first pointer is read again after another thread has asked for its own text, which would
// show up if the two shared one buffer. The expected wording is glibc's in the C locale.
TEST(gpu_globals, last_os_error_is_the_calling_threads_own_text) {
  errno = ENOENT;
  const char* mine = get_last_os_error();
  std::string other_text;
  std::thread([&] {
    errno = EACCES;
    // Copied inside the thread, since text that belongs to a thread may not outlive it.
    other_text = get_last_os_error();
  }).join();
  EXPECT_STREQ(mine, "No such file or directory");
  EXPECT_EQ(other_text, "Permission denied");
  errno = 0;
  EXPECT_STREQ(get_last_os_error(), "Success");
  // A number without a known message must still appear in the text.
  errno = 99999;
  EXPECT_NE(std::string(get_last_os_error()).find("99999"), std::string::npos);
}

}  // namespace
