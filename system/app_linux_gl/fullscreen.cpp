/*
 * Switches a GLFW window to fullscreen and back, keeping the windowed position and size in the
 * caller's fullscreen_state. Its active flag makes a repeated enter or leave return false without
 * touching the window.
 */
#include "system/app_linux_gl/fullscreen.h"

#include <GLFW/glfw3.h>

#include "core/log/logger.h"
#include "system/app_linux_gl/screens.h"

namespace kavo::shell {

bool enter_fullscreen(GLFWwindow* window, fullscreen_state& state) {
  if (window == nullptr || state.active) return false;
  GLFWmonitor* monitor = window_monitor(window);
  if (monitor == nullptr) monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
  if (mode == nullptr) {
    core::log()->warn("enter_fullscreen: no monitor");
    return false;
  }
  // Saved before the switch, which overwrites both.
  glfwGetWindowPos(window, &state.saved_x, &state.saved_y);
  glfwGetWindowSize(window, &state.saved_width, &state.saved_height);
  // Taking the monitor's current mode avoids a change of resolution.
  glfwSetWindowMonitor(window, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
  state.active = true;
  return true;
}

bool leave_fullscreen(GLFWwindow* window, fullscreen_state& state) {
  if (window == nullptr || !state.active) return false;
  // A null monitor means windowed mode, where GLFW ignores the refresh rate.
  glfwSetWindowMonitor(window, nullptr, state.saved_x, state.saved_y, state.saved_width, state.saved_height,
                       GLFW_DONT_CARE);
  state.active = false;
  return true;
}

}  // namespace kavo::shell
