/*
 * Opens the main window before the application's init, so init can rely on it.
 */
#include "system/app_linux_gl/modal_runner.h"

#include "system/app_linux_gl/main_window.h"
#include "system/app_linux_gl/shell_state.h"

namespace kavo::shell {

void start_modal_runner() {
  open_main_window(g_app_settings);
  g_application->init();
}

}  // namespace kavo::shell
