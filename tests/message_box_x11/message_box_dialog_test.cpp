// With a display the message box is a GTK dialog titled as asked that stays until its OK button is
// pressed; the caller goes on only then.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/prerequisite.h"

namespace {

// Starts the helper program in the background and works its window from outside with xdotool. The
// test waits until the window is visible, checks that the process still runs, then sends Return
// and expects exit code 0. The window has to be found first: a process still running before that
// would prove nothing about the dialog.
constexpr const char* xdotool = "/usr/bin/xdotool";

// The shell strips the quotes around patterns such as '^System Error$'; the time limit bounds a
// --sync search whose window never appears.
bool run_xdotool(const std::string& arguments) {
  kavo::test::child_options options;
  options.argv = {"/bin/sh", "-c", std::string(xdotool) + " " + arguments};
  const kavo::test::child_result result = kavo::test::run_child(options, std::chrono::seconds(20));
  return result.exit_code == 0;
}

TEST(message_box_dialog, stays_until_ok_is_pressed) {
  KAVO_REQUIRE_PREREQUISITE(std::getenv("DISPLAY") != nullptr && access(xdotool, X_OK) == 0, "an X display and xdotool",
                            "run under scripts/with_xvfb.sh; scripts/setup.sh installs xdotool");
  kavo::test::child_options options;
  options.argv = {KAVO_MESSAGE_BOX_HELPER, "Could not create an OpenGL device!\n\n", "System Error"};
  kavo::test::background_child dialog;
  ASSERT_TRUE(dialog.start(options));
  ASSERT_TRUE(run_xdotool("search --sync --onlyvisible --name '^System Error$'")) << dialog.output();
  // Gives a box that closes by itself right after appearing the time to end.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(dialog.running()) << "the dialog waits for the user: " << dialog.output();
  ASSERT_TRUE(run_xdotool("search --onlyvisible --name '^System Error$' windowfocus --sync key Return"));
  ASSERT_TRUE(dialog.wait_for_exit(std::chrono::seconds(10))) << "OK closes the dialog";
  EXPECT_EQ(dialog.ended().exit_code, 0) << dialog.output();
}

}  // namespace
