#include "system/app_linux_gl/run/app_delegate.h"

#include <GLFW/glfw3.h>

#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/ui/shell_menu_commands.h"
#include "system/app_linux_gl/view_controller.h"
#include "system/app_linux_gl/windows/fullscreen.h"
#include "system/app_linux_gl/windows/main_window.h"
#include "system/app_linux_gl/windows/secondary_window.h"

namespace kavo::shell {

void start_application_delegate() {
  open_main_window(g_app_settings);
  build_shell_menu();
  if (g_app_settings.stay_on_top) glfwSetWindowAttrib(g_main_wnd, GLFW_FLOATING, GLFW_TRUE);
  if (g_app_settings.fullscreen) {
    g_fullscreen = true;
    set_window_fullscreen(*g_main_controller, true);
  }
  g_application->init();
  if (g_app_settings.secondary_window && g_application->get_secondary_window_open()) open_secondary_window();
}

}  // namespace kavo::shell
