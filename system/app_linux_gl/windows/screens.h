#pragma once
// The screens the shell places windows on: GLFW's monitors in GLFW's order (the primary first), with
// their frames and work areas in the shell's screen points (origin at the bottom left of the primary
// monitor, y upwards). A window's screen is the monitor that holds its centre.
#include "core/fbstring.h"
#include "system/app_linux_gl/windows/window_geometry.h"

struct GLFWmonitor;
struct GLFWwindow;

namespace kavo::shell {

struct screen_info {
  GLFWmonitor* monitor = nullptr;
  screen_rect frame;    // the monitor's current video mode at its position
  screen_rect visible;  // its work area (without panels and docks)
};

// Main thread, after glfwInit.
fbvector<screen_info> list_screens();
int32_t primary_screen_height();

// A window's content rectangle in screen points, and the way back.
screen_rect window_content_rect(GLFWwindow* window);
void set_window_content_rect(GLFWwindow* window, const screen_rect& content);
// The window frame around the content: its title bar and borders as the window manager draws them
// (none without a window manager).
screen_rect window_frame_for_content(GLFWwindow* window, const screen_rect& content);
screen_rect content_for_window_frame(GLFWwindow* window, const screen_rect& frame);

// The index of the window's screen in list_screens(), -1 when its centre is on none.
int window_screen_index(GLFWwindow* window);
// The screen of window_screen_index, or null.
GLFWmonitor* window_monitor(GLFWwindow* window);

}  // namespace kavo::shell
