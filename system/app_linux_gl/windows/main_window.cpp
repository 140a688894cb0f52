/*
 * Creates the main window and the shell's other GLFW windows, and places and destroys them. A
 * window is made hidden, gets its controller, context set-up and view, is moved to its place and
 * only then shown, so it does not appear half ready. The main window's controller and handles are
 * kept in g_shell.main_thread, where other shell code finds them.
 */
#include "system/app_linux_gl/windows/main_window.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include "core/file_dialogs/file_dialogs.h"
#include "core/log/logger.h"
#include "system/app_linux_gl/run/settings_resolution.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/view_controller.h"
#include "system/app_linux_gl/windows/screens.h"
#include "system/backends/glfw_context_provider.h"

namespace kavo::shell {

GLFWwindow* create_shell_window(int width, int height, const char* title, bool decorated, GLFWwindow* share) {
  system::apply_glfw_context_hints();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_DECORATED, decorated ? GLFW_TRUE : GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(width, height, title != nullptr ? title : "", nullptr, share);
  // GLFW keeps hints until they are changed, so they are reset here, on failure too, lest the next
  // window inherit them.
  glfwDefaultWindowHints();
  if (window == nullptr) {
    const char* reason = nullptr;
    glfwGetError(&reason);
    core::log()->error("create_shell_window: cannot create '{}': {}", title != nullptr ? title : "",
                       reason != nullptr ? reason : "unknown");
  }
  return window;
}

// Clamps the frame, not the content, so the title bar and borders count when the window is fitted
// to the work area.
void place_window_content(GLFWwindow* window, const screen_rect& content) {
  const screen_rect frame = window_frame_for_content(window, content);
  const fbvector<screen_info> screens = list_screens();
  fbvector<screen_rect> frames;
  for (const screen_info& screen : screens) frames.push_back(screen.frame);
  const int index = screen_holding_centre(frame, frames);
  // Stays null only when there are no screens at all.
  const screen_rect* visible = nullptr;
  if (index >= 0) {
    visible = &screens[static_cast<size_t>(index)].visible;
  } else if (!screens.empty()) {
    visible = &screens.front().visible;
  }
  set_window_content_rect(window, content_for_window_frame(window, clamp_window_frame_to_screen(frame, visible)));
}

void open_main_window(const app_settings& settings) {
  shell_state::main_thread_state& state = g_shell.main_thread;
  int width = settings.width;
  int height = settings.height;
  // The resolved width and height, not those in the settings, serve both creation and placement
  // below.
  if (!resolve_window_size(width, height))
    core::log()->warn("main window: size {}x{} is outside 100..16384, opening {}x{}", settings.width, settings.height,
                      width, height);
  GLFWwindow* window = create_shell_window(width, height, settings.title, !settings.hide_titlebar, nullptr);
  if (window == nullptr) fail_without_gl_device();
  state.g_main_wnd_ref = {glfwGetX11Display(), static_cast<unsigned long>(glfwGetX11Window(window))};
  state.g_main_controller = std::make_unique<view_controller>();
  // The controller needs its window before common_init, and common_init must come before
  // load_view.
  view_controller& controller = *state.g_main_controller;
  controller.window = window;
  common_init(controller);
  load_view(controller);
  place_window_content(window, {settings.x, settings.y, width, height});
  glfwShowWindow(window);
  controller.shown = true;
  state.g_main_wnd = window;
  core::file_dialogs::set_default_parent_handle(&state.g_main_wnd_ref);
}

void destroy_main_window(GLFWwindow* window) {
  if (window == nullptr) return;
  if (glfwGetCurrentContext() == window) glfwMakeContextCurrent(nullptr);
  glfwDestroyWindow(window);
  // Clears the record whose address went to the file dialogs, so it no longer names a destroyed X
  // window.
  g_shell.main_thread.g_main_wnd_ref = {};
}

}  // namespace kavo::shell
