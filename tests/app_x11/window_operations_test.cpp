// The main window as the application's operations see it and change it: its state string and content
// size, and stay on top.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include <GLFW/glfw3.h>

#include "system/app_linux_gl/shell_state.h"
#include "tests/app_x11/shell_test_app.h"
#include "tests/support/prerequisite.h"

namespace {

using namespace std::chrono_literals;

TEST(window_operations, state_string_content_size_and_no_screen) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kavo::test::shell_run_scope scope;
  kavo::test::scripted_app app;
  std::vector<std::string> states;
  int width = 0;
  int height = 0;
  app.on_draw = [&](kavo::test::scripted_app& a) {
    // The effect of each change is read five draws later, since X carries out window changes
    // asynchronously.
    if (a.draws == 3) {
      states.push_back(a.get_window_state());
      kavo::app_set_window_content_size(400, 300);
    }
    if (a.draws == 8) {
      states.push_back(a.get_window_state());
      kavo::app_get_window_content_size(width, height);
      // At 400 by 300 the window then ends at x -4600 and y -4700, so no part of it is on a
      // screen.
      glfwSetWindowPos(kavo::shell::g_shell.main_thread.g_main_wnd, -5000, -5000);
    }
    if (a.draws == 13) {
      states.push_back(a.get_window_state());
      a.quit();
    }
  };
  // Under Xvfb (1280x720) a content rectangle at x 40, y 200 from the bottom: 340 from the top.
  kavo::app::run(app, kavo::test::small_window("window state", 320, 180));
  ASSERT_EQ(states.size(), 3u);
  // The second field counts from the bottom of the 720 high screen: 720 - 340 - 180 = 200. After
  // the resize to 400 by 300 the top is still at 340, which gives 720 - 340 - 300 = 80.
  EXPECT_EQ(states[0], "40;200;320;180;0");
  EXPECT_EQ(states[1], "40;80;400;300;0") << "x and the top edge stay";
  EXPECT_EQ(width, 400);
  EXPECT_EQ(height, 300);
  EXPECT_EQ(states[2].substr(states[2].rfind(';')), ";-1") << "a window on no screen: " << states[2];
  EXPECT_EQ(app.get_window_state(), "0;0;0;0;-1") << "no main window";
  // Starting at 1 shows that the call writes zeros rather than leaving its arguments alone.
  int none_w = 1;
  int none_h = 1;
  kavo::app_get_window_content_size(none_w, none_h);
  EXPECT_EQ(none_w, 0);
  EXPECT_EQ(none_h, 0);
}

TEST(window_operations, stay_on_top_toggles_the_floating_state) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kavo::test::shell_run_scope scope;
  kavo::test::scripted_app app;
  std::vector<bool> seen;
  app.on_draw = [&](kavo::test::scripted_app& a) {
    // Draws after the third are ignored, so a frame that follows the quit cannot add an entry.
    if (a.draws > 3) return;
    seen.push_back(a.is_stay_on_top());
    if (a.draws < 3) {
      a.toggle_stay_on_top();
    } else {
      a.quit();
    }
  };
  kavo::app_settings settings = kavo::test::small_window("stay on top");
  settings.stay_on_top = true;
  kavo::app::run(app, settings);
  // The setting starts it on top, the toggle in draw 1 clears that for draw 2, and the toggle in
  // draw 2 restores it for draw 3.
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
}

TEST(window_operations, a_modal_run_draws_its_frames_and_returns_after_the_close) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kavo::test::shell_run_scope scope;
  kavo::test::scripted_app app;
  app.secondary_open = true;  // no secondary window in a modal run
  bool secondary_seen = false;
  app.on_draw = [&](kavo::test::scripted_app& a) {
    // Collected over all draws, so a window that is there for one draw only is noticed too.
    secondary_seen = secondary_seen || kavo::shell::g_shell.main_thread.g_secondary_wnd != nullptr;
    if (a.draws == 5) a.quit();
  };
  kavo::app_settings settings = kavo::test::small_window("modal");
  settings.modal = true;
  settings.detach_on_modal_close = true;
  settings.secondary_window = true;
  kavo::app::run(app, settings);
  EXPECT_EQ(app.draws, 5);
  EXPECT_FALSE(secondary_seen);
  EXPECT_EQ(app.calls, (std::vector<std::string>{"on_entry", "init", "shutdown", "on_exit"}));
}

}  // namespace
