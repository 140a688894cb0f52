/*
 * Moves a window between a windowed rectangle and the whole of a monitor, keeping what is needed
 * to go back in the caller's fullscreen_state. set_window_fullscreen is the entry for shell
 * windows: it wraps the bare enter or leave step in the secondary window's will/did events, or
 * updates the shell's flag and the drag strip for the main window.
 */
#include "system/app_linux_gl/windows/fullscreen.h"

#include <GLFW/glfw3.h>

#include "core/log/logger.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/view_controller.h"
#include "system/app_linux_gl/windows/screens.h"
#include "system/app_linux_gl/windows/secondary_window.h"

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
  // Read before the switch, since afterwards GLFW would report the full-screen position and size
  // and the windowed rectangle would be lost.
  glfwGetWindowPos(window, &state.saved_x, &state.saved_y);
  glfwGetWindowSize(window, &state.saved_width, &state.saved_height);
  glfwSetWindowMonitor(window, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
  state.active = true;
  return true;
}

bool leave_fullscreen(GLFWwindow* window, fullscreen_state& state) {
  if (window == nullptr || !state.active) return false;
  glfwSetWindowMonitor(window, nullptr, state.saved_x, state.saved_y, state.saved_width, state.saved_height,
                       GLFW_DONT_CARE);
  state.active = false;
  return true;
}

void set_window_fullscreen(view_controller& controller, bool fullscreen) {
  if (controller.fullscreen.active == fullscreen || controller.window == nullptr) return;
  if (fullscreen) {
    // The will event must come first: it records the windowed rectangle and zoom and holds back
    // geometry saves while the window changes.
    if (controller.is_secondary) secondary_window_will_enter_fullscreen(controller);
    enter_fullscreen(controller.window, controller.fullscreen);
    if (controller.is_secondary) {
      secondary_window_did_enter_fullscreen(controller);
    } else {
      g_shell.main_thread.g_fullscreen = true;
      controller.drag_strip.visible = false;
    }
    return;
  }
  // Raises the transition flag, so that moves and resizes caused by leaving are not saved.
  if (controller.is_secondary) secondary_window_will_exit_fullscreen(controller);
  leave_fullscreen(controller.window, controller.fullscreen);
  if (controller.is_secondary) {
    secondary_window_did_exit_fullscreen(controller);
  } else {
    g_shell.main_thread.g_fullscreen = false;
    controller.drag_strip.visible = true;
  }
}

}  // namespace kavo::shell
