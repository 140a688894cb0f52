#pragma once
// Full screen on a chosen monitor: the window takes the whole of the monitor it is on (the primary one
// when its centre is on none) in that monitor's current video mode, so no mode is switched; leaving
// puts back the rectangle it had on entry.
struct GLFWwindow;

namespace kavo::shell {

struct fullscreen_state {
  bool active = false;
  int saved_x = 0;  // GLFW's coordinates of the windowed content
  int saved_y = 0;
  int saved_width = 0;
  int saved_height = 0;
};

// Main thread. False when already in that state or there is no monitor.
bool enter_fullscreen(GLFWwindow* window, fullscreen_state& state);
bool leave_fullscreen(GLFWwindow* window, fullscreen_state& state);

struct view_controller;

// A shell window into or out of full screen, with the window's will/did enter/exit events (the change
// is synchronous: there is no failed transition).
void set_window_fullscreen(view_controller& controller, bool fullscreen);

}  // namespace kavo::shell
