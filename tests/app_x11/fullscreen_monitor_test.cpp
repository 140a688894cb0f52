// Full screen on the monitor the main window is on, on an X server with two outputs side by side
// (DUMMY0 1920x1080 at 0,0 and DUMMY1 1280x720 at 1920,0): the window covers exactly its output, the
// state says so, and leaving puts the window back where it was.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

#include "system/app_linux_gl/shell_state.h"
#include "tests/app_x11/shell_test_app.h"
#include "tests/support/prerequisite.h"
#include "tests/support/two_output_server.h"

namespace {

struct root_rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const root_rect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const root_rect& r) {
  return out << r.x << "," << r.y << " " << r.width << "x" << r.height;
}

// The window as the X server has it, in root coordinates.
root_rect window_on_root(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {};
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  int x = 0;
  int y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  XCloseDisplay(display);
  return {x, y, attributes.width, attributes.height};
}

class fullscreen_monitor : public ::testing::Test {
 protected:
  void SetUp() override {
    KAVO_REQUIRE_PREREQUISITE(server_.start(), server_.failure(), kavo::test::two_output_server::how_to_get);
    if (const char* old = std::getenv("DISPLAY")) saved_display_ = old;
    setenv("DISPLAY", server_.display().c_str(), 1);
  }
  void TearDown() override {
    if (saved_display_.empty()) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", saved_display_.c_str(), 1);
    }
  }

  // Frames for the window system to apply a change before the next step looks at it.
  static constexpr int settle_frames = 10;

  kavo::test::two_output_server server_;
  std::string saved_display_;
};

TEST_F(fullscreen_monitor, toggling_covers_the_second_output_and_back_restores_the_window) {
  kavo::test::shell_run_scope scope;
  kavo::test::scripted_app app;
  std::vector<root_rect> seen;  // windowed, full screen, windowed again
  std::vector<std::string> states;
  std::vector<bool> fullscreen_flags;
  int next_step_at = settle_frames;
  app.on_draw = [&](kavo::test::scripted_app& a) {
    if (a.draws != next_step_at) return;
    next_step_at += settle_frames;
    seen.push_back(window_on_root(kavo::shell::g_shell.main_thread.g_main_wnd_ref.window));
    states.push_back(a.get_window_state());
    fullscreen_flags.push_back(a.is_fullscreen());
    if (seen.size() < 3) {
      a.toggle_fullscreen();
    } else {
      a.quit();
    }
  };
  // On the second output: x 2000, and y 500 from the bottom of the 1080-line primary is 220 from the top.
  kavo::app_settings settings = kavo::test::small_window("fullscreen", 640, 360);
  settings.x = 2000;
  settings.y = 500;
  kavo::app::run(app, settings);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (root_rect{2000, 220, 640, 360}));
  EXPECT_EQ(seen[1], (root_rect{1920, 0, 1280, 720})) << "exactly the second output";
  EXPECT_EQ(seen[2], seen[0]) << "leaving restores the rectangle";
  EXPECT_EQ(states[0], "2000;500;640;360;1");
  EXPECT_EQ(states[1], "1920;360;1280;720;1");
  EXPECT_EQ(states[2], "2000;500;640;360;1");
  EXPECT_EQ(fullscreen_flags, (std::vector<bool>{false, true, false}));
}

TEST_F(fullscreen_monitor, full_screen_at_start_covers_the_primary) {
  kavo::test::shell_run_scope scope;
  kavo::test::scripted_app app;
  root_rect covered;
  std::string state;
  app.on_draw = [&](kavo::test::scripted_app& a) {
    if (a.draws != settle_frames) return;
    covered = window_on_root(kavo::shell::g_shell.main_thread.g_main_wnd_ref.window);
    state = a.get_window_state();
    a.quit();
  };
  kavo::app_settings settings = kavo::test::small_window("fullscreen at start", 640, 360);
  settings.fullscreen = true;
  kavo::app::run(app, settings);
  EXPECT_EQ(covered, (root_rect{0, 0, 1920, 1080}));
  EXPECT_EQ(state, "0;0;1920;1080;0");
  EXPECT_TRUE(app.is_fullscreen());
}

}  // namespace
