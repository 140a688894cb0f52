/*
 * Converts between GLFW's top-left coordinates and the shell's bottom-left screen points, and
 * between a window's content and its frame. Every conversion hangs on the primary monitor's
 * current height, read afresh each time, so a rectangle kept across a change of video mode may no
 * longer match. Monitors are looked up by index, which ties list_screens, window_screen_index and
 * window_monitor to one order.
 */
#include "system/app_linux_gl/windows/screens.h"

#include <GLFW/glfw3.h>

namespace kavo::shell {
namespace {

// A rectangle in GLFW's coordinates (top-left origin) as screen points.
screen_rect from_glfw(int x, int top, int width, int height) {
  // On a primary monitor 1080 high, a rectangle 300 high whose top is at 100 gets y = 1080 - 100 -
  // 300 = 680.
  return flip_screen_rect({x, top, width, height}, primary_screen_height());
}

// The window manager's title bar and borders around the content; none without a window manager.
struct frame_extents {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

frame_extents frame_extents_of(GLFWwindow* window) {
  frame_extents e;
  if (window != nullptr) glfwGetWindowFrameSize(window, &e.left, &e.top, &e.right, &e.bottom);
  return e;
}

}  // namespace

int32_t primary_screen_height() {
  GLFWmonitor* primary = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = primary != nullptr ? glfwGetVideoMode(primary) : nullptr;
  // Without a monitor or mode the height is 0, and callers still get a rectangle.
  return mode != nullptr ? mode->height : 0;
}

fbvector<screen_info> list_screens() {
  fbvector<screen_info> screens;
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  for (int i = 0; i < count; ++i) {
    screen_info screen;
    screen.monitor = monitors[i];
    int x = 0;
    int y = 0;
    glfwGetMonitorPos(monitors[i], &x, &y);
    const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
    // A monitor without a mode stays in the list with an empty frame, so the indexes still match
    // GLFW's.
    screen.frame = from_glfw(x, y, mode != nullptr ? mode->width : 0, mode != nullptr ? mode->height : 0);
    int wx = 0;
    int wy = 0;
    int ww = 0;
    int wh = 0;
    glfwGetMonitorWorkarea(monitors[i], &wx, &wy, &ww, &wh);
    screen.visible = from_glfw(wx, wy, ww, wh);
    screens.push_back(screen);
  }
  return screens;
}

screen_rect window_content_rect(GLFWwindow* window) {
  if (window == nullptr) return {};
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  glfwGetWindowPos(window, &x, &y);
  glfwGetWindowSize(window, &width, &height);
  return from_glfw(x, y, width, height);
}

void set_window_content_rect(GLFWwindow* window, const screen_rect& content) {
  if (window == nullptr) return;
  // The same flip serves both directions, as mirroring twice about one height gives the first
  // rectangle back.
  const screen_rect top_left = flip_screen_rect(content, primary_screen_height());
  glfwSetWindowSize(window, content.width, content.height);
  glfwSetWindowPos(window, top_left.x, top_left.y);
}

screen_rect window_frame_for_content(GLFWwindow* window, const screen_rect& content) {
  const frame_extents e = frame_extents_of(window);
  // y is the lower edge, so the bottom border moves it and the title bar adds only to the height.
  // With extents 1, 30, 1, 1 (left, top, right, bottom), content {100, 200, 800, 600} gives frame
  // {99, 199, 802, 631}.
  return {content.x - e.left, content.y - e.bottom, content.width + e.left + e.right, content.height + e.top + e.bottom};
}

screen_rect content_for_window_frame(GLFWwindow* window, const screen_rect& frame) {
  const frame_extents e = frame_extents_of(window);
  return {frame.x + e.left, frame.y + e.bottom, frame.width - e.left - e.right, frame.height - e.top - e.bottom};
}

int window_screen_index(GLFWwindow* window) {
  if (window == nullptr) return -1;
  fbvector<screen_rect> frames;
  for (const screen_info& screen : list_screens()) frames.push_back(screen.frame);
  return screen_holding_centre(window_content_rect(window), frames);
}

GLFWmonitor* window_monitor(GLFWwindow* window) {
  const int index = window_screen_index(window);
  if (index < 0) return nullptr;
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  // The index comes from an earlier query, so it is checked against this count before use.
  return index < count ? monitors[index] : nullptr;
}

}  // namespace kavo::shell
