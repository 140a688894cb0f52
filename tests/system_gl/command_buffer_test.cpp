// Command buffers across threads with shared contexts: completion only after the fence, handlers on the
// watcher in commit order per queue, and what a worker wrote is what the main context reads.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/threads/main_thread.h"
#include "system/backends/gl_backend_context.h"
#include "system/backends/gl_command_buffer.h"
#include "system/backends/gl_completion_watcher.h"
#include "system/backends/gl_texture_storage.h"
#include "system/backends/gl_thread_context.h"
#include "system/clock/clock.h"
#include "system/clock/gpu_task_log.h"
#include "system/gpu/system_globals.h"
#include "system/harness/frame_harness.h"
#include "tests/support/log_capture.h"

namespace {
using namespace kavo::system;

// Drives the GL command buffer backend from worker threads and from the main thread, against a
// harness that is started and stopped around each test. Work is recorded into a buffer taken from
// a queue, handlers are added before the commit, and a wait then blocks until the watcher has
// dealt with the buffer. Tests with workers join them first and then drain the main thread queue,
// where the workers' contexts are destroyed. One test swaps the watcher held in the process
// globals for one whose fence wait never succeeds, and puts the old one back after each commit.
class command_buffers : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(start_frame_harness(harness, {})); }
  void TearDown() override { stop_frame_harness(harness); }

  // Runs `work` on a new thread that owns a context of the share group, made here on the main thread.
  template <class Work>
  std::thread gl_thread(const char* name, Work work) {
    gl_context* context = harness.provider->create_shared_context(name);
    EXPECT_NE(context, nullptr);
    return std::thread([this, context, work] {
      gl_bind_thread_context(*harness.provider, context);
      work();
      // The context has to be released by this thread before its destruction is queued: GLFW
      // forbids destroying a window whose context is still current on another thread.
      gl_unbind_thread_context(*harness.provider);
      // GLFW destroys windows on the main thread only: the provider frees the context there.
      kavo::core::utils::run_in_main_thread([provider = harness.provider.get(), context] {
        // The lambda holds a raw provider pointer, so it must run while the harness is alive. That
        // is why the tests drain the main thread queue after the join and before TearDown.
        provider->destroy_context(context);
      });
    });
  }

  frame_harness harness;
};

TEST_F(command_buffers, worker_upload_completes_on_the_watcher_after_its_fence_and_reads_back_exactly) {
  std::array<uint8_t, 4 * 4 * 4> bgra{};
  // The factor 7 is odd, so all 64 bytes differ modulo 256. Texel 0 is 3, 10, 17, 24, which lets
  // the reads below notice any swapped channel.
  for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = static_cast<uint8_t>(i * 7 + 3);

  std::atomic<GLuint> texture{0};
  // The watcher thread writes these without a lock. They are read only after the worker has waited
  // for its last buffer and has been joined.
  std::thread::id handler_thread;
  GLint fence_status_in_handler = 0;
  command_buffer_status status_in_handler = command_buffer_status::not_enqueued;
  std::vector<int> order;
  std::mutex order_mutex;

  std::thread worker = gl_thread("worker", [&] {
    gl_command_queue* queue = new_command_queue_backend("worker");
    // A failing ASSERT leaves only this lambda, so gl_thread still unbinds the context and the
    // join still returns.
    ASSERT_NE(queue, nullptr);
    gl_command_buffer* upload = new_command_buffer_backend(queue, "upload");
    texture_desc desc;
    desc.width = 4;
    desc.height = 4;
    desc.pixel_format = texture::BGRA8;
    desc.data = {bgra.data(), bgra.size()};
    texture = create_native_texture_backend(desc);
    add_completed_handler(upload, [&](gl_command_buffer* buffer) {
      handler_thread = std::this_thread::get_id();
      GLsizei length = 0;
      // The query does not block, so GL_SIGNALED means that the fence was reached before the
      // handler ran. It also shows that the fence object still exists at this point.
      glGetSynciv(static_cast<GLsync>(buffer->fence), GL_SYNC_STATUS, 1, &length, &fence_status_in_handler);
      status_in_handler = buffer->status.load();
    });
    // The upload goes first, so by commit order its handler runs before the eight that follow, and
    // waiting for the last of those covers the upload too.
    ASSERT_TRUE(commit_command_buffer(upload));

    gl_command_buffer* last = nullptr;
    for (int i = 0; i < 8; ++i) {
      last = new_command_buffer_backend(queue, "ordered");
      add_completed_handler(last, [&, i](gl_command_buffer*) {
        std::lock_guard lock(order_mutex);
        order.push_back(i);
      });
      commit_command_buffer(last);
    }
    EXPECT_TRUE(wait_until_completed(last));
    release_command_queue_backend(queue);
  });
  worker.join();
  kavo::core::utils::drain_main_thread_queue();

  ASSERT_NE(get_globals()->completion_watcher, nullptr);
  EXPECT_EQ(handler_thread, get_globals()->completion_watcher->thread_id());
  EXPECT_EQ(fence_status_in_handler, GL_SIGNALED);
  EXPECT_EQ(status_in_handler, command_buffer_status::completed);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));

  ASSERT_NE(texture.load(), 0u);
  std::array<uint8_t, 64> read{};
  glGetTextureImage(texture, 0, GL_BGRA, GL_UNSIGNED_BYTE, read.size(), read.data());
  EXPECT_EQ(read, bgra);
  // Shaders see RGBA: the memory's first byte is blue.
  glGetTextureImage(texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, read.size(), read.data());
  // Texel 0 was uploaded as blue 3, green 10, red 17. Read as RGBA it must begin with 17 and hold
  // 3 at index 2.
  EXPECT_EQ(read[0], bgra[2]);
  EXPECT_EQ(read[2], bgra[0]);
  release_native_texture_backend(texture);
}

// Each thread fills the list of its own queue. How the two queues interleave is left open; only
// the order inside each list is checked.
TEST_F(command_buffers, two_queues_committing_at_once_keep_their_own_order) {
  constexpr int per_queue = 40;
  std::mutex mutex;
  std::vector<int> seen[2];
  auto producer = [&](int q) {
    // q is copied because the returned lambda outlives this call of producer. The mutex and the
    // lists live in the test body until both threads are joined.
    return [&, q] {
      gl_command_queue* queue = new_command_queue_backend(q == 0 ? "first" : "second");
      GLuint scratch = 0;
      glCreateTextures(GL_TEXTURE_2D, 1, &scratch);
      glTextureStorage2D(scratch, 1, GL_RGBA8, 64, 64);
      gl_command_buffer* last = nullptr;
      for (int i = 0; i < per_queue; ++i) {
        last = new_command_buffer_backend(queue, nullptr);
        const float colour[4] = {float(i) / per_queue, 0.0f, 0.0f, 1.0f};
        // The clear gives every buffer some GPU work to finish. The colour itself is never read
        // back.
        glClearTexImage(scratch, 0, GL_RGBA, GL_FLOAT, colour);
        add_completed_handler(last, [&, q, i](gl_command_buffer*) {
          std::lock_guard lock(mutex);
          seen[q].push_back(i);
        });
        commit_command_buffer(last);
      }
      // Completion in queue order means that the other 39 buffers are done as well, so the texture
      // and the queue can go.
      wait_until_completed(last);
      glDeleteTextures(1, &scratch);
      release_command_queue_backend(queue);
    };
  };
  std::thread a = gl_thread("first", producer(0));
  std::thread b = gl_thread("second", producer(1));
  a.join();
  b.join();
  kavo::core::utils::drain_main_thread_queue();
  for (const auto& list : seen) {
    // This must stop the test on a short list, since the loop below indexes up to 39.
    ASSERT_EQ(list.size(), size_t(per_queue));
    for (int i = 0; i < per_queue; ++i) EXPECT_EQ(list[i], i);
  }
}

TEST_F(command_buffers, handlers_come_after_commit_only_once_and_never_wait_without_a_watcher) {
  kavo::test::log_capture log;
  gl_command_buffer* buffer = new_command_buffer_backend(harness.main_queue, "late");
  ASSERT_TRUE(commit_command_buffer(buffer));
  EXPECT_FALSE(add_completed_handler(buffer, [](gl_command_buffer*) {}));
  EXPECT_FALSE(commit_command_buffer(buffer)) << "a second commit is refused";
  EXPECT_TRUE(wait_until_completed(buffer));
  // One entry comes from the late handler and one from the second commit.
  EXPECT_EQ(log.count("is already committed"), 2u);

  stop_completion_backend();
  gl_command_buffer* orphan = new_command_buffer_backend(harness.main_queue, "orphan");
  bool ran_here = false;
  add_completed_handler(orphan, [&](gl_command_buffer* b) {
    ran_here = b->status.load() == command_buffer_status::error;
  });
  // With no watcher to hand the buffer to, the commit itself sets the error status and calls the
  // handler before it returns, so ran_here can be read straight away.
  EXPECT_FALSE(commit_command_buffer(orphan));
  EXPECT_TRUE(ran_here);
  EXPECT_FALSE(wait_until_completed(orphan)) << "returns at once with the error status";
  EXPECT_EQ(log.count("'orphan' cannot complete (no completion watcher)"), 1u);
}

TEST_F(command_buffers, a_fence_that_never_signals_is_abandoned_at_its_bound_and_stop_and_waiters_go_on) {
  kavo::test::log_capture log;
  completion_watcher_options options;
  options.fence_bound = std::chrono::milliseconds(200);
  // A lost context: the fence never signals.
  options.wait_fence = [](void*, uint64_t nanoseconds) {
    // Each call sleeps 2 ms at most, whatever it was asked for: a request of 50 ms still returns
    // after about 2 ms. The 200 ms bound therefore has to be kept by the watcher over many calls.
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<uint64_t>(nanoseconds, 2'000'000)));
    return fence_wait_result::timeout;
  };
  std::unique_ptr<gl_completion_watcher> lost = gl_completion_watcher::start(*harness.provider, options);
  ASSERT_NE(lost, nullptr);
  gl_completion_watcher* process_watcher = get_globals()->completion_watcher;
  // The swap spans the commit alone. The buffer still ends at this watcher's bound after the
  // globals are restored, so it is the commit that ties a buffer to a watcher.
  get_globals()->completion_watcher = lost.get();
  gl_command_buffer* buffer = new_command_buffer_backend(harness.main_queue, "lost");
  std::atomic<int> handler_calls{0};
  command_buffer_status seen = command_buffer_status::not_enqueued;
  add_completed_handler(buffer, [&](gl_command_buffer* b) {
    seen = b->status.load();
    ++handler_calls;
  });
  ASSERT_TRUE(commit_command_buffer(buffer));
  get_globals()->completion_watcher = process_watcher;

  // A waiter (a queue's release, a transfer thread ending) wakes at the bound, not never.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(wait_until_completed(buffer)) << "the waiter wakes with the error status";
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, std::chrono::seconds(5)) << "waited past the bound";
  // The lower limit is 150 ms and not 200 because the measurement starts after the commit, when
  // part of the bound may already have passed.
  EXPECT_GE(took, std::chrono::milliseconds(150)) << "gave up before the bound";
  EXPECT_EQ(handler_calls.load(), 1);
  EXPECT_EQ(seen, command_buffer_status::error);
  EXPECT_EQ(log.count("gl_completion_watcher: the fence of 'lost' did not signal within 200 ms; abandoned"), 1u)
      << log.text();

  // Stopping with another such fence outstanding ends within its bound too.
  get_globals()->completion_watcher = lost.get();
  gl_command_buffer* second = new_command_buffer_backend(harness.main_queue, "lost too");
  ASSERT_TRUE(commit_command_buffer(second));
  get_globals()->completion_watcher = process_watcher;
  const auto stop_started = std::chrono::steady_clock::now();
  lost->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stop_started, std::chrono::seconds(5)) << "stop waited past the bound";
  // Stopping has already ended the buffer with an error, so this wait returns false instead of
  // blocking.
  EXPECT_FALSE(wait_until_completed(second));
  // The queue belongs to the harness and outlives this watcher, which is destroyed at the end of
  // the test body.
  lost->forget_queue(harness.main_queue);
}

// Counts by name over the whole log. Entries may be there from before, so the caller compares two
// counts and does not rely on one.
size_t log_entries(const char* name) {
  size_t count = 0;
  for (const profiler_task& task : get_gpu_tasks()) count += task.name == name ? 1 : 0;
  return count;
}

// The first use of the buffer contains a 10 ms pause and the second is empty. Times taken from the
// wrong use would be close to zero and miss the 9 ms floor below.
TEST_F(command_buffers, retired_handlers_see_their_own_uses_times_and_an_untimed_buffer_has_none) {
  struct timing_case {
    const char* label;
    command_buffer_timing timing;
  };
  const timing_case cases[] = {{"timed use", command_buffer_timing::timed},
                               {"untimed use", command_buffer_timing::untimed}};
  for (const timing_case& c : cases) {
    SCOPED_TRACE(c.label);
    const bool timed = c.timing == command_buffer_timing::timed;
    const size_t entries_before = log_entries(c.label);
    // Nanoseconds become milliseconds here, while gpu_start and gpu_end are in seconds, hence the
    // factor 1000 in the later checks.
    const double encoded_ms = static_cast<double>(clock::now_ns()) * 1e-6;
    gl_command_buffer* buffer = new_command_buffer_backend(harness.main_queue, c.label, c.timing);
    ASSERT_NE(buffer, nullptr);
    int retired_calls = 0;
    std::thread::id retired_on;
    bool had_times = false;
    double start = 0.0;
    double end = 0.0;
    ASSERT_TRUE(add_retired_handler(buffer, [&](gl_command_buffer* b) {
      ++retired_calls;
      retired_on = std::this_thread::get_id();
      had_times = b->times_read;
      start = b->gpu_start;
      end = b->gpu_end;
    }));
    // Sends the commands issued so far to the GPU before the pause. Batched with those of the
    // commit, the start and the end of the use could run back to back and the 10 ms would be lost.
    glFlush();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a use long enough to tell from the next
    ASSERT_TRUE(commit_command_buffer(buffer));
    EXPECT_FALSE(add_retired_handler(buffer, [](gl_command_buffer*) {})) << "refused after the commit";
    ASSERT_TRUE(wait_until_completed(buffer));
    const double completed_ms = static_cast<double>(clock::now_ns()) * 1e-6;
    double read_start = 0.0;
    double read_end = 0.0;
    // Completion alone makes the times readable and retires nothing. The values read here are the
    // ones the retired handler has to report later.
    EXPECT_EQ(read_command_buffer_gpu_times(buffer, read_start, read_end), timed);
    EXPECT_EQ(retired_calls, 0) << "nothing retired it yet";

    // The next buffer of the queue retires this one and takes it for its own, short use.
    gl_command_buffer* next = new_command_buffer_backend(harness.main_queue, "next use");
    EXPECT_EQ(next, buffer) << "the finished buffer is reused";
    EXPECT_EQ(retired_calls, 1);
    // Retired handlers run on the thread that asks for the next buffer, unlike completed handlers,
    // which run on the watcher.
    EXPECT_EQ(retired_on, std::this_thread::get_id());
    ASSERT_TRUE(commit_command_buffer(next));
    ASSERT_TRUE(wait_until_completed(next));
    // Retires the second use explicitly. A handler carried over from the first use would raise the
    // count to 2.
    retire_command_buffers(harness.main_queue);
    EXPECT_EQ(retired_calls, 1) << "a handler belongs to one use";

    EXPECT_EQ(had_times, timed);
    EXPECT_EQ(log_entries(c.label) - entries_before, timed ? 1u : 0u) << "one entry per timed buffer";
    if (timed) {
      EXPECT_NEAR(start, read_start, 1e-12);
      EXPECT_NEAR(end, read_end, 1e-12);
      EXPECT_GE(end - start, 0.009) << "the handler saw the next use's times";
      // On the process clock, within this thread's view of the use (a little slack for the offset).
      EXPECT_GE(start * 1000.0, encoded_ms - 1.0);
      EXPECT_LE(end * 1000.0, completed_ms + 1.0);
      for (const profiler_task& task : get_gpu_tasks()) {
        if (task.name == c.label) {
          // The log keeps milliseconds and the buffer seconds: a use of 0.0125 s must be logged as
          // 12.5.
          EXPECT_NEAR(task.end - task.start, (end - start) * 1000.0, 1e-6);
        }
      }
    }
  }
}

// Five frames let the queue build up its buffers, then the first query id of each is noted. After
// 200 more frames the same positions must still hold the same ids.
TEST_F(command_buffers, a_stream_of_frames_reuses_a_few_buffers_with_their_queries) {
  ASSERT_TRUE(run_harness_frames(harness, 5));
  std::vector<uint32_t> queries;
  for (const auto& buffer : harness.main_queue->owned) queries.push_back(buffer->timestamp_queries[0]);
  ASSERT_TRUE(run_harness_frames(harness, 200));
  // Two buffers a frame, two frames in flight, and a frame's buffers retire a moment after its slot
  // came back: a few buffers serve the whole stream.
  EXPECT_LE(harness.main_queue->owned.size(), 8u) << "a steady stream of frames keeps making buffers";
  // Equal ids at equal positions mean that buffers keep their query objects through reuse and that
  // the owned list keeps its order.
  for (size_t i = 0; i < queries.size(); ++i) EXPECT_EQ(harness.main_queue->owned[i]->timestamp_queries[0], queries[i]);
}

}  // namespace
