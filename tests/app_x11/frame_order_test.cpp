// What runs where in a frame of the main window: the task manager's queues around the UI's start and
// the application's draw, callbacks of completed frames on the main thread in a later frame, deferred
// actions three frames late, and frames skipped (never waited for) while the GPU holds both frame slots.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "core/threads/main_thread.h"
#include "system/app_linux_gl/frames/window_render_stats.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/backends/gl_command_buffer.h"
#include "system/gpu/render_system.h"
#include "system/resources/resource_system.h"
#include "system/tasks/task_manager.h"
#include "tests/app_x11/shell_test_app.h"
#include "tests/support/log_capture.h"
#include "tests/support/prerequisite.h"

namespace {

using namespace std::chrono_literals;
using kavo::shell::g_shell;

// Watches the order of work in a frame through hooks: scripted_app's on_draw picks its moment by
// the draw count, and window_ui_hooks, handed to shell_run_scope before the run, take the place of
// the UI. Callbacks push a name or note g_current_frame when they run, and the tests compare these
// once run has returned. What the hooks capture by reference, such as order here, must outlive the
// run, and a helper thread is joined before the results are checked.
kavo::shell::window_ui_hooks recording_ui(std::vector<std::string>& order) {
  kavo::shell::window_ui_hooks hooks;
  hooks.begin_frame = [&order](ImGuiContext*, const ImGui_ImplKavoGL_Target&) { order.push_back("ui start"); };
  return hooks;
}

TEST(frame_order, a_workers_jobs_run_around_the_ui_start_and_before_draw) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  std::vector<std::string> order;
  kavo::test::shell_run_scope scope(recording_ui(order));
  kavo::test::scripted_app app;
  std::thread worker;
  app.on_draw = [&](kavo::test::scripted_app& a) {
    order.push_back("draw");
    // Frame 3 has passed its queues by the time it draws, so jobs queued now wait for frame 4.
    if (a.draws == 3) {
      worker = std::thread([&order] {
        auto& tasks = *kavo::system::task_manager::ptr;
        tasks.enqueue_main_thread_pre_frame("A", [&order] { order.push_back("A"); });
        tasks.enqueue_main_thread("B", [&order] { order.push_back("B"); });
      });
      // The join makes sure both jobs are queued, and the clear then drops all that frames 1 to 3
      // noted. Frame 4 quits in its draw, so order ends up with that one frame: A, ui start, B,
      // draw.
      worker.join();
      order.clear();
    }
    if (a.draws == 4) a.quit();
  };
  kavo::app::run(app, kavo::test::small_window("frame order"));
  EXPECT_EQ(order, (std::vector<std::string>{"A", "ui start", "B", "draw"}));
}

TEST(frame_order, completion_callbacks_and_deferred_actions_run_on_the_main_thread_later) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kavo::test::shell_run_scope scope;
  kavo::test::scripted_app app;
  const std::thread::id main_thread = std::this_thread::get_id();
  uint64_t registered_in = 0;
  uint64_t completed_in = 0;
  std::thread::id completed_on;
  uint64_t custom_queued_in = 0;
  uint64_t custom_ran_in = 0;
  app.on_draw = [&](kavo::test::scripted_app& a) {
    if (a.draws == 2) {
      registered_in = g_shell.frame.g_current_frame;
      kavo::system::render_system::ptr->on_frame_complete([&] {
        completed_in = g_shell.frame.g_current_frame;
        completed_on = std::this_thread::get_id();
      });
      custom_queued_in = g_shell.frame.g_current_frame;
      kavo::system::resource_system::ptr->enqueue_custom_action(
          [&] { custom_ran_in = g_shell.frame.g_current_frame; }, 0);
    }
    if (a.draws == 12) a.quit();
  };
  kavo::app::run(app, kavo::test::small_window("frame callbacks"));
  ASSERT_NE(registered_in, 0u);
  EXPECT_GT(completed_in, registered_in) << "in a later frame";
  EXPECT_EQ(completed_on, main_thread);
  // Exact, not a lower bound: an action queued in frame 7 must run in frame 10.
  EXPECT_EQ(custom_ran_in, custom_queued_in + 3);
}

TEST(frame_order, frames_are_skipped_not_waited_for_while_both_slots_are_in_flight) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kavo::test::shell_run_scope scope;
  kavo::test::scripted_app app;
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  int draws_while_held = 0;
  bool main_queue_served_while_held = false;
  uint64_t skipped_before = 0;
  std::thread poster;
  app.on_draw = [&](kavo::test::scripted_app& a) {
    if (held) ++draws_while_held;
    // This frame's blocked completion keeps one slot, and the next frame takes the other; from
    // then on no slot is free and frames are skipped until release is set.
    if (a.draws == 5) {
      // The completion of this frame (and so of every later one, which the watcher completes in order)
      // waits until the test lets it go.
      skipped_before = kavo::g_window_render_stats[0].frames_skipped.load();
      kavo::system::add_completed_handler(kavo::system::render_system::ptr->command_buffer.load(),
                                          [&](kavo::system::gl_command_buffer*) {
                                            held = true;
                                            while (!release) std::this_thread::sleep_for(1ms);
                                            held = false;
                                          });
      // Holds for 300 ms, posts a job, then holds 100 ms more: at 60 frames a second 0.4 s is
      // about 24 frames, well above the 5 the check asks for.
      poster = std::thread([&] {
        while (!held) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(300ms);
        // Records held as the job runs. Had the loop blocked on a slot, the job would have waited
        // for the release and found held false.
        kavo::core::utils::run_in_main_thread([&] { main_queue_served_while_held = held; });
        std::this_thread::sleep_for(100ms);
        release = true;
      });
    }
    if (a.draws == 10) a.quit();
  };
  kavo::app::run(app, kavo::test::small_window("skipped frames"));
  poster.join();
  EXPECT_TRUE(main_queue_served_while_held) << "the loop kept turning while the GPU held both slots";
  EXPECT_GT(kavo::g_window_render_stats[0].frames_skipped.load(), skipped_before + 5) << "about 24 at 60 fps";
  // held is set from the completion handler, so the frame with the second slot may draw before or
  // after it: 0 and 1 are both right.
  EXPECT_LE(draws_while_held, 1) << "only the frame with the second slot draws";
}

TEST(frame_order, a_frame_whose_ui_encoding_failed_still_runs_its_bookkeeping) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kavo::shell::window_ui_hooks hooks;
  // Each UI encoding reports failure; the frame's other work is what the test looks at.
  hooks.render = [](ImGuiContext*, kavo::system::gl_command_buffer*, const ImGui_ImplKavoGL_Target&) { return false; };
  kavo::test::shell_run_scope scope(hooks);
  kavo::test::log_capture log;
  kavo::test::scripted_app app;
  uint64_t queued_in = 0;
  uint64_t ran_in = 0;
  app.on_draw = [&](kavo::test::scripted_app& a) {
    if (a.draws == 2) {
      queued_in = g_shell.frame.g_current_frame;
      kavo::system::resource_system::ptr->enqueue_custom_action([&] { ran_in = g_shell.frame.g_current_frame; }, 0);
    }
    if (a.draws == 8) a.quit();
  };
  kavo::app::run(app, kavo::test::small_window("encoding failed"));
  EXPECT_EQ(ran_in, queued_in + 3) << "deferred actions still run in frames whose encoding failed";
  EXPECT_EQ(app.draws, 8) << "the quit is seen at the end of that frame";
  // One line at least for each of the 8 draws, so a failed frame does not go unlogged.
  EXPECT_GE(log.count("draw_frame: UI rendering failed"), 8u) << log.text();
}

}  // namespace
