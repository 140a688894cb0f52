// The drag strip of a window without a title bar hands a drag from x 400 on to the window manager and
// leaves presses left of it to the view. A listener on the root window stands in for the window
// manager and records the requests it would get.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "system/app_linux_gl/shell_state.h"
#include "tests/app_x11/shell_test_app.h"
#include "tests/support/child_process.h"
#include "tests/support/prerequisite.h"

namespace {

using namespace std::chrono_literals;

// Client messages sent to the root window (requests to the window manager), by type name.
class root_listener {
 public:
  root_listener() : display_(XOpenDisplay(nullptr)) {
    if (display_ != nullptr) {
      XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
      XSync(display_, False);
    }
  }
  ~root_listener() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  root_listener(const root_listener&) = delete;
  root_listener& operator=(const root_listener&) = delete;

  struct message {
    std::string type;
    long data[5];
  };
  std::vector<message> take() {
    std::vector<message> out;
    if (display_ == nullptr) return out;
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != ClientMessage) continue;
      char* name = XGetAtomName(display_, event.xclient.message_type);
      message m{name != nullptr ? name : "", {}};
      for (int i = 0; i < 5; ++i) m.data[i] = event.xclient.data.l[i];
      if (name != nullptr) XFree(name);
      out.push_back(m);
    }
    return out;
  }

 private:
  Display* display_;
};

void click_at(unsigned long window, int x, int y) {
  kavo::test::child_options options;
  options.argv = {"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y),
                  "click", "1"};
  kavo::test::run_child(options, 20s);
}

TEST(drag_strip, passes_presses_left_of_400_and_moves_from_400_on) {
  KAVO_REQUIRE_PREREQUISITE(std::getenv("DISPLAY") != nullptr && access("/usr/bin/xdotool", X_OK) == 0,
                            "an X display and xdotool", "run under scripts/with_xvfb.sh; scripts/setup.sh installs xdotool");
  kavo::test::shell_run_scope scope;
  kavo::test::scripted_app app;
  root_listener listener;
  std::vector<root_listener::message> after_399;
  std::vector<root_listener::message> after_400;
  std::thread clicker;
  app.on_init = [&](kavo::test::scripted_app&) {
    clicker = std::thread([&] {
      std::this_thread::sleep_for(300ms);
      listener.take();
      click_at(kavo::shell::g_shell.main_thread.g_main_wnd_ref.window, 399, 10);
      std::this_thread::sleep_for(200ms);
      after_399 = listener.take();
      // Far from the first press in time, so not a double click.
      std::this_thread::sleep_for(500ms);
      click_at(kavo::shell::g_shell.main_thread.g_main_wnd_ref.window, 400, 10);
      std::this_thread::sleep_for(200ms);
      after_400 = listener.take();
      kavo::shell::g_shell.main_thread.g_application->quit();
    });
  };
  kavo::app_settings settings = kavo::test::small_window("drag strip", 640, 200);
  settings.hide_titlebar = true;
  kavo::app::run(app, settings);
  clicker.join();
  auto moves = [](const std::vector<root_listener::message>& messages) {
    size_t count = 0;
    for (const auto& m : messages) count += m.type == "_NET_WM_MOVERESIZE" && m.data[2] == 8 ? 1 : 0;
    return count;
  };
  EXPECT_EQ(moves(after_399), 0u) << "x 399 belongs to the view";
  EXPECT_EQ(moves(after_400), 1u) << "x 400 starts a move by the window manager";
}

}  // namespace
