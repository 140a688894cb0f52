// Ctrl+Q follows the keyboard layout, not the key's place: under a French layout the key where a US
// keyboard has Q types "a", and Ctrl on it must not quit; Ctrl with the key that types "q" quits. The
// layout is switched on the test's own X server first, and the switch is checked in the server's
// keymap (the keycode that types "q" moved), so the test never passes under a layout that did not
// change.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "system/app_linux_gl/shell_state.h"
#include "tests/app_x11/shell_test_app.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11_keymap.h"

namespace {

using kavo::test::keycode_typing;
using kavo::test::run_x_tool;
using namespace std::chrono_literals;

// Tries the ways of loading a layout into a running X server, until the keycode of "q" moved away
// from `us_q`. Returns what was tried, for the failure message when none worked.
std::string switch_to_french(int us_q, bool& switched) {
  std::string tried;
  const std::vector<std::vector<std::string>> ways = {
      {"setxkbmap", "-layout", "fr"},
      {"sh", "-c", "setxkbmap -layout fr -print | xkbcomp -w0 - \"$DISPLAY\""},
  };
  for (const auto& way : ways) {
    const kavo::test::child_result result = run_x_tool(way);
    const int q = keycode_typing("q");
    tried += "'" + way.back() + "' exited " + std::to_string(result.exit_code) + " and left q at keycode " +
             std::to_string(q) + "; ";
    if (q > 0 && q != us_q) {
      switched = true;
      return tried;
    }
  }
  switched = false;
  return tried;
}

bool have_tools() {
  return kavo::test::x_tools_present(
      {"/usr/bin/xdotool", "/usr/bin/setxkbmap", "/usr/bin/xkbcomp", "/usr/bin/xmodmap"});
}

void press(unsigned long window, const char* keys) {
  run_x_tool({"xdotool", "windowfocus", "--sync", std::to_string(window), "key", keys});
}

TEST(shortcut_layout, ctrl_q_is_the_layout_s_q_and_the_key_in_q_s_place_is_ctrl_a) {
  KAVO_REQUIRE_PREREQUISITE(have_tools(), "an X display, xdotool, setxkbmap, xkbcomp and xmodmap",
                            "run under scripts/with_xvfb.sh; scripts/setup.sh installs x11-xkb-utils, "
                            "x11-xserver-utils and xdotool");
  const int us_q = keycode_typing("q");
  ASSERT_GT(us_q, 0) << "no keycode types q in the server's keymap";
  bool switched = false;
  const std::string tried = switch_to_french(us_q, switched);
  const kavo::test::us_layout_at_scope_end restore;
  KAVO_REQUIRE_PREREQUISITE(switched, "an X server whose keyboard layout can be switched (" + tried + ")",
                            "the test needs the French layout of xkb-data loaded into its X server");
  // The layout's "a" sits where "q" was.
  ASSERT_EQ(keycode_typing("a"), us_q);

  kavo::test::shell_run_scope scope(kavo::shell::dear_imgui_window_ui());
  kavo::test::scripted_app app;
  std::atomic<bool> ctrl_a_sent{false};
  std::atomic<int> draws_after_ctrl_a{0};
  std::atomic<bool> closing{false};
  bool ctrl_q_closed = false;
  std::thread keys;
  app.on_draw = [&](kavo::test::scripted_app&) {
    if (ctrl_a_sent) ++draws_after_ctrl_a;
  };
  app.on_shutdown = [&](kavo::test::scripted_app&) { closing = true; };
  app.on_init = [&](kavo::test::scripted_app& a) {
    const unsigned long window = kavo::shell::g_shell.main_thread.g_main_wnd_ref.window;
    keys = std::thread([&, window] {
      std::this_thread::sleep_for(300ms);
      press(window, "ctrl+a");
      ctrl_a_sent = true;
      // Frames go on after Ctrl+A: it closed nothing.
      kavo::test::wait_until([&] { return draws_after_ctrl_a >= 5 || closing; }, 10s);
      if (closing) return;
      press(window, "ctrl+q");
      ctrl_q_closed = kavo::test::wait_until([&] { return closing.load(); }, 10s);
      if (!ctrl_q_closed) a.quit();
    });
  };
  kavo::app::run(app, kavo::test::small_window("shortcut layout"));
  keys.join();
  EXPECT_GE(draws_after_ctrl_a, 5) << "Ctrl on the key that types \"a\" closed the window";
  EXPECT_TRUE(ctrl_q_closed) << "Ctrl on the key that types \"q\" did not close the window";
  EXPECT_EQ(app.calls, (std::vector<std::string>{"on_entry", "init", "shutdown", "on_exit"}));
}

}  // namespace
