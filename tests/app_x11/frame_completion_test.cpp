// The ends of the main window's frames with two in flight: a frame's async callbacks wait for that
// frame's own async buffer even when the frame before completes late, and each frame's GPU time is its
// own frame buffer's, on the process clock, with one entry in the GPU task log per timed buffer, even
// when someone else's buffer of the main queue reuses the frame's buffer before the next frame.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/threads/main_thread.h"
#include "system/app_linux_gl/frames/window_render_stats.h"
#include "system/backends/gl_command_buffer.h"
#include "system/clock/clock.h"
#include "system/clock/gpu_task_log.h"
#include "system/gpu/render_system.h"
#include "system/gpu/system_globals.h"
#include "system/resources/resource_system.h"
#include "tests/app_x11/shell_test_app.h"
#include "tests/support/prerequisite.h"

namespace {

using namespace std::chrono_literals;
using kavo::system::gl_command_buffer;

// Waits in a completion handler, holding the watcher and so the completion of every later buffer of
// the queue, until `until` holds or the bound passed.
void hold_completion(gl_command_buffer* buffer, const std::atomic<bool>& until, std::atomic<bool>* done = nullptr) {
  kavo::system::add_completed_handler(buffer, [&until, done](gl_command_buffer*) {
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (!until.load() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
    if (done != nullptr) done->store(true);
  });
}

size_t entries_named(const std::vector<kavo::system::profiler_task>& tasks, const char* name) {
  size_t count = 0;
  for (const auto& task : tasks) count += task.name == name ? 1 : 0;
  return count;
}

std::vector<kavo::system::profiler_task> gpu_tasks() {
  const auto tasks = kavo::system::get_gpu_tasks();
  return {tasks.begin(), tasks.end()};
}

TEST(frame_completion, a_frames_async_callbacks_wait_for_its_own_async_buffer_when_the_frame_before_completes_late) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kavo::test::shell_run_scope scope;
  kavo::test::scripted_app app;
  kavo::system::texture texture;
  kavo::system::gfx_buffer source;
  std::atomic<bool> second_registered{false};
  std::atomic<bool> third_drawn{false};
  std::atomic<bool> second_async_completed{false};
  bool callback_ran = false;
  bool completed_when_run = false;
  const std::thread::id main_thread = std::this_thread::get_id();
  std::thread::id ran_on;
  app.on_draw = [&](kavo::test::scripted_app& a) {
    kavo::system::render_system& renderer = *kavo::system::render_system::ptr;
    kavo::system::resource_system& resources = *kavo::system::resource_system::ptr;
    if (a.draws == 1) {
      kavo::system::texture_desc desc;
      desc.width = 8;
      desc.height = 8;
      desc.label = "async update";
      texture = resources.new_texture(desc);
      source = resources.new_gfx_buffer({8 * 8 * 4});
    }
    if (a.draws == 3) {
      // The first frame's async buffer completes only once the second frame registered its callback.
      hold_completion(renderer.async_command_buffer.load(), second_registered);
    }
    if (a.draws == 4) {
      resources.update_texture_async(texture, source, [&] {
        callback_ran = true;
        completed_when_run = second_async_completed.load();
        ran_on = std::this_thread::get_id();
      }, nullptr);
      // This frame's own async buffer completes once the next frame drew: a callback run with the
      // first frame's ends would come before that.
      hold_completion(renderer.async_command_buffer.load(), third_drawn, &second_async_completed);
      second_registered = true;
    }
    if (a.draws == 5) third_drawn = true;
    if (a.draws == 12) {
      resources.release(texture);
      resources.release(source);
      a.quit();
    }
  };
  kavo::app::run(app, kavo::test::small_window("async callbacks"));
  ASSERT_TRUE(callback_ran) << "the async update's callback never ran";
  EXPECT_TRUE(completed_when_run) << "the callback ran before its own frame's async buffer completed";
  EXPECT_EQ(ran_on, main_thread);
}

TEST(frame_completion, each_frames_gpu_time_is_its_own_on_the_process_clock_with_one_log_entry_per_timed_buffer) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kavo::test::shell_run_scope scope;
  kavo::test::scripted_app app;
  const auto before = gpu_tasks();
  const size_t render_before = entries_named(before, "render");
  const size_t async_before = entries_named(before, "render async");
  const size_t probe_before = entries_named(before, "probe");
  double run_start_ms = 0.0;
  gl_command_buffer* frame_buffer = nullptr;
  std::atomic<bool> probe_ran{false};
  bool probe_reused_the_frame_buffer = false;
  double gpu_ms_seen = -1.0;
  std::vector<kavo::system::profiler_task> tasks_seen;
  std::thread poster;
  app.on_init = [&](kavo::test::scripted_app&) { run_start_ms = static_cast<double>(kavo::system::clock::now_ns()) * 1e-6; };
  app.on_draw = [&](kavo::test::scripted_app& a) {
    if (a.draws == 3) {
      frame_buffer = kavo::system::render_system::ptr->command_buffer.load();
      // Between this frame and the next, on the main thread: someone else's buffer of the main queue,
      // made once this frame completed, takes this frame's buffer for its own use and takes 20 ms.
      poster = std::thread([&] {
        kavo::core::utils::run_in_main_thread([&] {
          kavo::system::wait_until_completed(frame_buffer);
          gl_command_buffer* probe =
              kavo::system::new_command_buffer_backend(kavo::system::get_globals()->command_queue, "probe");
          probe_reused_the_frame_buffer = probe == frame_buffer;
          glFlush();
          std::this_thread::sleep_for(20ms);
          kavo::system::commit_command_buffer(probe);
          kavo::system::wait_until_completed(probe);
          probe_ran = true;
        });
      });
    }
    if (a.draws == 4) {
      poster.join();
      gpu_ms_seen = kavo::g_window_render_stats[0].gpu_frame_ms.load();
      tasks_seen = gpu_tasks();
    }
    if (a.draws == 10) a.quit();
  };
  kavo::app::run(app, kavo::test::small_window("gpu times"));
  const double run_end_ms = static_cast<double>(kavo::system::clock::now_ns()) * 1e-6;
  ASSERT_TRUE(probe_ran) << "the job between the frames never ran";
  ASSERT_TRUE(probe_reused_the_frame_buffer) << "the main queue did not reuse the finished frame's buffer";

  // The newest frame entry when the next frame drew is the frame before the probe, the probe's after it.
  const kavo::system::profiler_task* frame = nullptr;
  const kavo::system::profiler_task* probe = nullptr;
  for (const auto& task : tasks_seen) {
    if (task.name == "render") frame = &task;
    if (task.name == "probe") probe = &task;
  }
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(probe, nullptr);
  // The probe's entry spans its own 20 ms; a frame on a loaded machine can take as long, so the two are
  // told apart by their entries, not by a margin between them.
  ASSERT_GT(probe->end - probe->start, 15.0) << "the probe's entry does not hold its own time";
  ASSERT_NE(probe->end - probe->start, frame->end - frame->start) << "the probe's time is not told apart";
  EXPECT_NEAR(gpu_ms_seen, frame->end - frame->start, 1e-6) << "the statistics hold another buffer's time";

  const auto after = gpu_tasks();
  const uint64_t frames = kavo::g_window_render_stats[0].frames_submitted.load();
  EXPECT_EQ(entries_named(after, "render") - render_before, frames) << "one entry per frame buffer";
  EXPECT_EQ(entries_named(after, "render async") - async_before, 0u) << "the async buffer is not timed";
  EXPECT_EQ(entries_named(after, "probe") - probe_before, 1u);
  // On the process clock: every frame entry of the run lies within the run (the GL clock's offset is
  // measured once, so a little slack).
  ASSERT_LT(after.size(), kavo::system::gpu_task_log_capacity) << "the log's ring wrapped";
  for (size_t i = before.size(); i < after.size(); ++i) {
    if (after[i].name != "render") continue;
    EXPECT_LE(after[i].start, after[i].end);
    EXPECT_GE(after[i].start, run_start_ms - 1.0);
    EXPECT_LE(after[i].end, run_end_ms + 1.0);
  }
}

}  // namespace
