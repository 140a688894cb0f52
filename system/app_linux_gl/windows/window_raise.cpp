#include "system/app_linux_gl/windows/window_raise.h"

#include <GLFW/glfw3.h>

#include "core/log/logger.h"
#include "system/app_linux_gl/shell_state.h"

namespace kavo::shell {

void raise_main_window() {
  GLFWwindow* window = g_shell.main_thread.g_main_wnd;
  if (window == nullptr) return;
  core::log()->info("main window: raised for another launch");
  if (glfwGetWindowAttrib(window, GLFW_ICONIFIED) == GLFW_TRUE) glfwRestoreWindow(window);
  glfwShowWindow(window);
  glfwFocusWindow(window);  // glfwShowWindow focuses only while the window's focus-on-show hint is set
}

}  // namespace kavo::shell
