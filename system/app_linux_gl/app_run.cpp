// kavo::app::run: the application's life on the main thread. The logger and the service socket come
// first, then on_entry; the main window (through the application delegate, or the modal runner) and
// the paced main loop follow, until the one close path has run shutdown and on_exit. Without GLFW or a
// GL 4.5 window the fatal message ends the process.
#include <GLFW/glfw3.h>

#include <exception>
#include <system_error>

#include "core/log/logger.h"
#include "core/threads/main_thread.h"
#include "system/app_linux_gl/app_delegate.h"
#include "system/app_linux_gl/main_loop.h"
#include "system/app_linux_gl/modal_runner.h"
#include "system/app_linux_gl/process_args.h"
#include "system/app_linux_gl/service_socket.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/termination_signals.h"
#include "system/app_linux_gl/view_controller.h"
#include "system/app_linux_gl/window_close.h"
#include "system/app_linux_gl/window_frame.h"

namespace kavo {
namespace {

constexpr const char* service_name = "com.quorvel.KavoScopium.lptunnel";

void log_glfw_error(int code, const char* description) {
  core::log()->error("glfw: {} ({})", description != nullptr ? description : "", code);
}

void run_windowed() {
  glfwSetErrorCallback(log_glfw_error);
  if (glfwInit() != GLFW_TRUE) shell::fail_without_gl_device();
  core::utils::set_main_thread_wakeup([] { glfwPostEmptyEvent(); });
  shell::reset_frame_state();
  try {
    if (shell::g_app_settings.modal) {
      shell::start_modal_runner();
    } else {
      shell::start_application_delegate();
    }
    shell::run_main_loop();
  } catch (...) {
    shell::close_main_window();
    core::utils::set_main_thread_wakeup({});
    glfwTerminate();
    throw;
  }
  core::utils::set_main_thread_wakeup({});
  glfwTerminate();
}

}  // namespace

void app::run(app& application, const app_settings& settings) {
  shell::reset_shell_state();
  shell::store_app_settings(settings);
  // Started first, so that every line of the start (the check-in, on_entry's) is kept.
  const bool own_logger = !core::is_logger_started() && settings.log_path != nullptr && settings.log_path[0] != '\0';
  if (own_logger)
    core::start_logger_or_stderr(shell::g_app_settings.log_path, static_cast<core::LogLevel>(settings.log_level));
  shell::ignore_sigpipe();

  shell::service_socket service;
  fbstring service_error;
  if (!shell::check_in_service_socket(service_name, service, service_error))
    core::log()->error("Failed to check in the service socket: {}", service_error);

  shell::g_application = &application;
  if (application.on_entry()) {
    shell::g_quit_requested = false;
    shell::g_stay_on_top = settings.stay_on_top;
    shell::install_termination_handlers();
    shell::g_app_args = shell::read_process_args();
    try {
      run_windowed();
    } catch (const std::system_error& e) {
      core::log()->error("Caught std::system_error: {}", e.what());
      shell::restore_termination_handlers();
      shell::check_out_service_socket(service);
      throw;
    } catch (const std::exception& e) {
      core::log()->error("Caught std::exception: {}", e.what());
      shell::restore_termination_handlers();
      shell::check_out_service_socket(service);
      throw;
    } catch (...) {
      core::log()->error("Caught unknown exception");
      shell::restore_termination_handlers();
      shell::check_out_service_socket(service);
      throw;
    }
    shell::restore_termination_handlers();
  }
  shell::check_out_service_socket(service);
  shell::g_application = nullptr;
  if (own_logger) core::shutdown_logger();
}

}  // namespace kavo
