// The secondary window opens where its stored geometry says, kept inside a screen's work area, or
// beside the main window without one; stored full screen is entered once it has opened, and the
// geometry it saves keeps the rectangle from before.
#include <gtest/gtest.h>

#include <cstdlib>

#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/view_controller.h"
#include "system/app_linux_gl/windows/screens.h"
#include "tests/app_x11/shell_test_app.h"
#include "tests/support/prerequisite.h"

namespace {

using kavo::shell::screen_rect;

TEST(secondary_window, opens_at_its_stored_geometry_kept_on_screen) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  struct open_case {
    const char* name;
    const char* stored;
    screen_rect content;  // on the 1280x720 Xvfb screen, origin bottom left
    bool fullscreen;
  };
  const open_case cases[] = {
      {"no stored geometry: beside the main window", "", {392, 200, 320, 180}, false},
      {"stored, screen 3 of 1: the main window's screen", "10;20;800;600;3", {10, 20, 800, 600}, false},
      {"wider than the screen: narrowed to it", "100;50;3000;600;0", {0, 50, 1280, 600}, false},
      {"not parsable: beside the main window", "10;20;0;600", {392, 200, 320, 180}, false},
      {"stored full screen", "10;20;800;600;0;0;5;5;640;480;1", {0, 0, 1280, 720}, true},
  };
  for (const open_case& c : cases) {
    SCOPED_TRACE(c.name);
    kavo::test::shell_run_scope scope;
    kavo::test::scripted_app app;
    app.secondary_open = true;
    app.secondary_geometry = c.stored;
    screen_rect opened;
    bool fullscreen = false;
    app.on_draw = [&](kavo::test::scripted_app& a) {
      if (a.draws < 10) return;
      if (kavo::shell::g_shell.main_thread.g_secondary_controller != nullptr) {
        opened = kavo::shell::window_content_rect(kavo::shell::g_shell.main_thread.g_secondary_wnd);
        fullscreen = kavo::shell::g_shell.main_thread.g_secondary_controller->fullscreen.active;
      }
      a.quit();
    };
    kavo::app_settings settings = kavo::test::small_window("secondary");
    settings.secondary_window = true;
    kavo::app::run(app, settings);
    EXPECT_EQ(opened, c.content);
    EXPECT_EQ(fullscreen, c.fullscreen);
    if (c.fullscreen) {
      EXPECT_NE(app.secondary_geometry.find(";5;5;640;480;1"), std::string::npos)
          << "saved with the rectangle from before full screen: " << app.secondary_geometry;
    }
  }
}

}  // namespace
