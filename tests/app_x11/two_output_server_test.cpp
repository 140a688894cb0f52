// The two-output test server as GLFW sees it: the monitors the full-screen tests choose between.
#include <gtest/gtest.h>
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <string>

#include "tests/support/prerequisite.h"
#include "tests/support/two_output_server.h"

namespace {

TEST(two_output_server, glfw_lists_both_outputs_side_by_side_primary_first) {
  kavo::test::two_output_server server;
  KAVO_REQUIRE_PREREQUISITE(server.start(), server.failure(), kavo::test::two_output_server::how_to_get);
  // The value is copied because setenv may invalidate the pointer; after that the pointer is only
  // compared with null, which tells an unset DISPLAY from an empty one.
  const char* old_display = std::getenv("DISPLAY");
  const std::string saved = old_display != nullptr ? old_display : "";
  // GLFW connects to the X server named in DISPLAY during glfwInit, so this has to come first.
  setenv("DISPLAY", server.display().c_str(), 1);
  ASSERT_EQ(glfwInit(), GLFW_TRUE);
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  // Fatal, because the loop below uses the monitor number as index into a table of two.
  ASSERT_EQ(count, 2);
  struct expected_monitor {
    const char* name;
    int x, y, width, height;
  };
  // The second output begins at x 1920, exactly where the first, 1920 wide, ends.
  const expected_monitor expected[] = {{"DUMMY0", 0, 0, 1920, 1080}, {"DUMMY1", 1920, 0, 1280, 720}};
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(expected[i].name);
    int x = -1, y = -1;
    glfwGetMonitorPos(monitors[i], &x, &y);
    const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
    ASSERT_NE(mode, nullptr);
    EXPECT_STREQ(glfwGetMonitorName(monitors[i]), expected[i].name);
    EXPECT_EQ(x, expected[i].x);
    EXPECT_EQ(y, expected[i].y);
    EXPECT_EQ(mode->width, expected[i].width);
    EXPECT_EQ(mode->height, expected[i].height);
  }
  glfwTerminate();
  if (old_display != nullptr) setenv("DISPLAY", saved.c_str(), 1);
  else unsetenv("DISPLAY");
}

}  // namespace
