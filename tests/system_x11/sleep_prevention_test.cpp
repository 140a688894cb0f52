// Keeping the display awake under X: with a one-second screen-saver timeout and no input, the screen
// saver stays off while the request holds and comes on once it is let go.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <chrono>
#include <thread>

#include "system/machine/sleep_prevention.h"
#include "tests/support/prerequisite.h"

namespace {
using namespace kavo::system;

int screen_saver_state(Display* display) {
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  XScreenSaverQueryInfo(display, DefaultRootWindow(display), info);
  const int state = info->state;
  XFree(info);
  return state;
}

TEST(sleep_prevention_x11, screen_saver_stays_off_while_asked_and_returns_after) {
  Display* observer = XOpenDisplay(nullptr);
  KAVO_REQUIRE_X_DISPLAY(observer != nullptr);
  int timeout = 0, interval = 0, blanking = 0, exposures = 0;
  XGetScreenSaver(observer, &timeout, &interval, &blanking, &exposures);
  XSetScreenSaver(observer, 1, 0, DontPreferBlanking, AllowExposures);
  XResetScreenSaver(observer);
  XSync(observer, False);

  set_prevent_system_sleep(true);
  set_prevent_system_sleep(true);  // held once
  EXPECT_TRUE(is_preventing_system_sleep());
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  EXPECT_EQ(screen_saver_state(observer), ScreenSaverOff);

  set_prevent_system_sleep(false);
  EXPECT_FALSE(is_preventing_system_sleep());
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  EXPECT_EQ(screen_saver_state(observer), ScreenSaverOn);

  XSetScreenSaver(observer, timeout, interval, blanking, exposures);
  XResetScreenSaver(observer);
  XCloseDisplay(observer);
}

}  // namespace
