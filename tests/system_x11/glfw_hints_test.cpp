// The hidden windows that carry the GPU threads' contexts leave the window hints of the shell as they
// were: the next window the shell makes gets the hints it set, visible and all.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cstdlib>

#include "system/backends/glfw_context_provider.h"
#include "tests/support/prerequisite.h"

namespace {
using namespace kavo::system;

TEST(glfw_hints, a_hidden_context_window_leaves_the_shells_window_hints_alone) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr && glfwInit() == GLFW_TRUE);
  apply_glfw_context_hints();
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);  // set the plain way: GLFW keeps it, and so must the provider
  set_glfw_window_hint(GLFW_DECORATED, GLFW_FALSE);
  GLFWwindow* main_window = glfwCreateWindow(32, 32, "main", nullptr, nullptr);
  ASSERT_NE(main_window, nullptr);
  auto provider = create_glfw_context_provider(main_window);
  gl_context* hidden = provider->create_shared_context("worker");
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(glfwGetWindowAttrib(static_cast<GLFWwindow*>(hidden->native), GLFW_VISIBLE), GLFW_FALSE);

  GLFWwindow* second = glfwCreateWindow(32, 32, "second", nullptr, main_window);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(glfwGetWindowAttrib(second, GLFW_RESIZABLE), GLFW_FALSE);
  EXPECT_EQ(glfwGetWindowAttrib(second, GLFW_DECORATED), GLFW_FALSE);
  EXPECT_EQ(glfwGetWindowAttrib(second, GLFW_VISIBLE), GLFW_TRUE) << "visibility is back to the shell's";

  glfwDestroyWindow(second);
  provider->destroy_context(hidden);
  provider.reset();
  glfwDestroyWindow(main_window);
  glfwDefaultWindowHints();
  glfwTerminate();
}

}  // namespace
