// A main window without a drawable (iconified): with asynchronous drawables its frames still run the
// application's draw into the 1x1 target and count each miss; with synchronous drawables (KAVO_GL_
// SYNC_DRAWABLE=1) the frames are skipped. The test iconifies the window the way a window manager
// does, through its WM_STATE (there is no window manager under Xvfb).
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include <GLFW/glfw3.h>

#include "core/threads/main_thread.h"
#include "system/app_linux_gl/frames/window_render_stats.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/view_controller.h"
#include "tests/app_x11/shell_test_app.h"
#include "tests/support/prerequisite.h"

namespace {

using namespace std::chrono_literals;

constexpr long iconic_state = 3;  // ICCCM

void set_wm_state(unsigned long window, long state) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  const Atom wm_state = XInternAtom(display, "WM_STATE", False);
  // Xlib takes format-32 property data as C longs, 8 bytes each on 64-bit Linux, so a 32-bit array
  // here would be misread. The second element is the icon window, 0 for none.
  const long value[2] = {state, 0};
  XChangeProperty(display, window, wm_state, wm_state, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(value), 2);
  XFlush(display);
  XCloseDisplay(display);
}

// Each mode is a run of its own: draw 5 iconifies the window, a main-thread job snapshots the
// counters once the controller reports it, and half a second later the run quits. The checks
// compare the final counters with that snapshot, so earlier frames don't count.
TEST(no_drawable, iconified_window_draws_asynchronously_and_skips_synchronously) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  struct mode_case {
    const char* sync_value;  // KAVO_GL_SYNC_DRAWABLE
    bool draws;
  };
  for (const mode_case& c : {mode_case{"0", true}, mode_case{"1", false}}) {
    SCOPED_TRACE(c.sync_value);
    setenv("KAVO_GL_SYNC_DRAWABLE", c.sync_value, 1);
    kavo::test::shell_run_scope scope;
    kavo::test::scripted_app app;
    // What the main thread saw when the shell had the window iconified; shared with the jobs a watcher
    // thread posts, which may outlive the run.
    struct seen_state {
      bool recorded = false;
      std::chrono::steady_clock::time_point at;
      int draws = 0;
      uint64_t misses = 0;
      uint64_t presented = 0;
      // The one field both threads use during the run. The others are written only in main-thread
      // jobs and read after the run has returned, so they need no lock.
      std::atomic<bool> stop{false};
    };
    auto seen = std::make_shared<seen_state>();
    app.on_draw = [](kavo::test::scripted_app& a) {
      if (a.draws == 5) set_wm_state(kavo::shell::g_shell.main_thread.g_main_wnd_ref.window, iconic_state);
    };
    // Ends the watcher's loop; without it the join after the run would never return.
    app.on_shutdown = [seen](kavo::test::scripted_app&) { seen->stop = true; };
    // The run is timed from a thread because draw() isn't called while a synchronous window is
    // iconified, so on_draw could not end it.
    std::thread watcher([seen, &app] {
      while (!seen->stop) {
        std::this_thread::sleep_for(10ms);
        kavo::core::utils::run_in_main_thread([seen, &app] {
          // stop is tested first: a job left over from the run returns before it touches app,
          // which it holds by reference.
          if (seen->stop || kavo::shell::g_shell.main_thread.g_main_controller == nullptr) return;
          const auto now = std::chrono::steady_clock::now();
          if (!seen->recorded && kavo::shell::g_shell.main_thread.g_main_controller->iconified) {
            seen->recorded = true;
            seen->at = now;
            seen->draws = app.draws;
            seen->misses = kavo::g_window_render_stats[0].drawable_misses.load();
            seen->presented = kavo::g_window_render_stats[0].frames_presented.load();
          }
          // The draw limit ends a run whose window is never seen iconified; recorded then stays
          // false and the assertion after the join reports it.
          if ((seen->recorded && now - seen->at > 500ms) || app.draws > 1000) app.quit();
        });
      }
    });
    kavo::app::run(app, kavo::test::small_window("no drawable"));
    watcher.join();
    ASSERT_TRUE(seen->recorded) << "the shell saw the window iconified";
    const int draws_at_iconify = seen->draws;
    const uint64_t misses_at_iconify = seen->misses;
    const uint64_t presented_at_iconify = seen->presented;
    const auto& stats = kavo::g_window_render_stats[0];
    const int iconified_draws = app.draws - draws_at_iconify;
    if (c.draws) {
      EXPECT_GT(iconified_draws, 10) << "draw() runs every frame, about 30 in half a second";
      // The first frame after the change still has the drawable requested before it.
      EXPECT_GE(stats.drawable_misses.load() - misses_at_iconify, static_cast<uint64_t>(iconified_draws - 1))
          << "each frame without a drawable counts a miss";
    } else {
      EXPECT_EQ(iconified_draws, 0) << "synchronous drawables skip the frame";
    }
    // One frame may still present the drawable requested before the change, matching the one miss
    // forgiven above: 30 draws need at least 29 misses.
    EXPECT_LE(stats.frames_presented.load() - presented_at_iconify, 1u) << "nothing is presented while iconified";
  }
  unsetenv("KAVO_GL_SYNC_DRAWABLE");
}

TEST(no_drawable, the_drawable_made_before_a_resize_is_not_presented) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kavo::test::shell_run_scope scope;
  kavo::test::scripted_app app;
  uint64_t misses_before = 0;
  uint64_t presented_before = 0;
  int resized_at = 0;
  app.on_draw = [&](kavo::test::scripted_app& a) {
    const auto& stats = kavo::g_window_render_stats[0];
    if (a.draws == 5) {
      misses_before = stats.drawable_misses.load();
      presented_before = stats.frames_presented.load();
      glfwSetWindowSize(kavo::shell::g_shell.main_thread.g_main_wnd, 400, 240);
      resized_at = a.draws;
    }
    // The controller may learn the new size some frames after the request, so the run waits for it
    // and for more than five further draws: resized at draw 5, it ends at draw 11 at the earliest.
    if (resized_at > 0 && kavo::shell::g_shell.main_thread.g_main_controller->framebuffer_width == 400 &&
        a.draws > resized_at + 5)
      a.quit();
    if (a.draws > 300) a.quit();
  };
  kavo::app::run(app, kavo::test::small_window("resize"));
  const auto& stats = kavo::g_window_render_stats[0];
  EXPECT_GE(stats.drawable_misses.load() - misses_before, 1u) << "the old drawable is dropped";
  // The baseline is read inside draw 5, before that frame is presented, so a run ending at draw 11
  // has 11 - 5 + 1 = 7 frames to present and must present fewer.
  EXPECT_LT(stats.frames_presented.load() - presented_before, static_cast<uint64_t>(app.draws - resized_at + 1))
      << "the frame holding it is not presented";
  EXPECT_EQ(kavo::shell::g_shell.main_thread.g_main_controller, nullptr);
}

}  // namespace
