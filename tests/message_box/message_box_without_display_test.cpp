// Without a display the message box cannot be shown: the message reaches stderr with its title, and
// the call returns at once instead of waiting for a user who cannot see it.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace {

TEST(message_box, without_a_display_the_message_goes_to_stderr) {
  kavo::test::child_options options;
  options.argv = {KAVO_MESSAGE_BOX_HELPER, "Could not create an OpenGL device!\n\n", "System Error"};
  options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  const kavo::test::child_result result = kavo::test::run_child(options);
  ASSERT_TRUE(result.started);
  EXPECT_FALSE(result.timed_out) << "nothing may wait for a dialog nobody sees";
  EXPECT_EQ(result.exit_code, 3) << result.output;
  EXPECT_EQ(result.output, "System Error: Could not create an OpenGL device!\n\n\n");
}

}  // namespace
