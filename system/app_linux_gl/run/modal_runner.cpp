/*
 * Opens the window before init and releases the queued open requests last, so they find an
 * application already past init.
 */
#include "system/app_linux_gl/run/modal_runner.h"

#include "system/app_linux_gl/run/open_requests.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/windows/main_window.h"

namespace kavo::shell {

void start_modal_runner() {
  open_main_window(g_shell.main_thread.g_app_settings);
  g_shell.main_thread.g_application->init();
  open_requests_ready();
}

}  // namespace kavo::shell
