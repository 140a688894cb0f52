// The operations of kavo::app on the shell's windows: stay on top, full screen, the main window's
// state and content size, and the secondary window's requests from any thread.
#include <GLFW/glfw3.h>

#include "core/threads/main_thread.h"
#include "system/app/app.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/view_controller.h"
#include "system/app_linux_gl/windows/fullscreen.h"
#include "system/app_linux_gl/windows/screens.h"
#include "system/app_linux_gl/windows/secondary_window.h"

namespace kavo {

// The work goes to the main thread because GLFW window calls belong there.
void app::toggle_stay_on_top() {
  core::utils::run_in_main_thread([] {
    shell::shell_state::main_thread_state& state = shell::g_shell.main_thread;
    if (state.g_main_wnd == nullptr) return;
    const bool floating = glfwGetWindowAttrib(state.g_main_wnd, GLFW_FLOATING) == GLFW_TRUE;
    // The new state is the opposite of the main window's attribute. The secondary window is set to
    // that same value, not flipped on its own, so two windows that differed before agree
    // afterwards.
    state.g_stay_on_top = !floating;
    for (GLFWwindow* window : {state.g_main_wnd, state.g_secondary_wnd}) {
      if (window != nullptr) glfwSetWindowAttrib(window, GLFW_FLOATING, state.g_stay_on_top ? GLFW_TRUE : GLFW_FALSE);
    }
  });
}

bool app::is_stay_on_top() const { return shell::g_shell.main_thread.g_stay_on_top; }

void app::toggle_fullscreen() {
  shell::shell_state::main_thread_state& state = shell::g_shell.main_thread;
  if (state.g_main_controller == nullptr) return;
  shell::view_controller& main = *state.g_main_controller;
  // The state is saved before anything changes, because the target of both windows and the test on
  // the secondary one are derived from it.
  const bool was_fullscreen = main.fullscreen.active;
  state.g_fullscreen = !was_fullscreen;
  shell::set_window_fullscreen(main, !was_fullscreen);
  // The secondary window follows only if it was in the state the main window is leaving. With the
  // main window going full screen while the secondary one already is, the secondary one is left
  // alone, and both end up full screen.
  if (state.g_secondary_controller != nullptr && state.g_secondary_controller->fullscreen.active == was_fullscreen)
    shell::set_window_fullscreen(*state.g_secondary_controller, !was_fullscreen);
}

bool app::is_fullscreen() const { return shell::g_shell.main_thread.g_fullscreen; }

fbstring app::get_window_state() const {
  // Without a main window the state is still formatted, from an empty rectangle and screen index
  // -1.
  if (shell::g_shell.main_thread.g_main_wnd == nullptr) return shell::format_window_state({}, -1);
  return shell::format_window_state(shell::window_content_rect(shell::g_shell.main_thread.g_main_wnd),
                                    shell::window_screen_index(shell::g_shell.main_thread.g_main_wnd));
}

void app::request_secondary_window_open(bool open) {
  // `open` is captured by value, so the request stays valid even if it runs after the caller has
  // returned.
  core::utils::run_in_main_thread([open] {
    if (open) {
      shell::open_secondary_window();
    } else {
      shell::close_secondary_window();
    }
  });
}

void app::apply_secondary_window_geometry() { core::utils::run_in_main_thread(shell::apply_secondary_window_geometry_now); }

void app::apply_secondary_window_decoration() {
  core::utils::run_in_main_thread(shell::apply_secondary_window_decoration_now);
}

// GLFW keeps a window's top-left corner when its size changes, which is the kept x and top edge.
void app_set_window_content_size(int width, int height) {
  if (shell::g_shell.main_thread.g_main_wnd == nullptr) return;
  // GLFW takes the size in screen coordinates, which can differ from framebuffer pixels on a
  // scaled display.
  glfwSetWindowSize(shell::g_shell.main_thread.g_main_wnd, width, height);
}

void app_get_window_content_size(int& width, int& height) {
  // Both outputs are cleared first, so a caller without a main window gets 0 x 0 and not its own
  // old values.
  width = 0;
  height = 0;
  if (shell::g_shell.main_thread.g_main_wnd != nullptr)
    glfwGetWindowSize(shell::g_shell.main_thread.g_main_wnd, &width, &height);
}

}  // namespace kavo
