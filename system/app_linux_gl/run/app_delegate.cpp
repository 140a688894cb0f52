/*
 * Runs the start-up steps in a fixed order on the shell's main-thread state. The window comes
 * first because the later steps use its handle and controller; init then runs with the window
 * attributes already applied, and waiting open requests follow it.
 */
#include "system/app_linux_gl/run/app_delegate.h"

#include <GLFW/glfw3.h>

#include "system/app_linux_gl/run/open_requests.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/ui/shell_menu_commands.h"
#include "system/app_linux_gl/view_controller.h"
#include "system/app_linux_gl/windows/fullscreen.h"
#include "system/app_linux_gl/windows/main_window.h"
#include "system/app_linux_gl/windows/secondary_window.h"

namespace kavo::shell {

void start_application_delegate() {
  shell_state::main_thread_state& state = g_shell.main_thread;
  open_main_window(state.g_app_settings);
  build_shell_menu();
  if (state.g_app_settings.stay_on_top) glfwSetWindowAttrib(state.g_main_wnd, GLFW_FLOATING, GLFW_TRUE);
  if (state.g_app_settings.fullscreen) {
    state.g_fullscreen = true;
    set_window_fullscreen(*state.g_main_controller, true);
  }
  state.g_application->init();
  open_requests_ready();
  // Needs both the start-up setting and the application's own answer, which is asked for only
  // after init.
  if (state.g_app_settings.secondary_window && state.g_application->get_secondary_window_open())
    open_secondary_window();
}

}  // namespace kavo::shell
