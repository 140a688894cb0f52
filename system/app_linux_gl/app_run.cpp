// kavo::app::run: the application's life on the main thread. Until the paced frame loop draws frames,
// one loop turn waits for events (or 100 ms), serves the core's main-thread queue and the file-dialog
// panels, and checks for a termination signal or a quit request; the one close path then runs
// shutdown and on_exit, in that order, and the window goes.
#include <GLFW/glfw3.h>

#include <exception>
#include <system_error>

#include "core/file_dialogs/file_dialogs.h"
#include "core/log/logger.h"
#include "core/threads/main_thread.h"
#include "system/app_linux_gl/main_window.h"
#include "system/app_linux_gl/process_args.h"
#include "system/app_linux_gl/service_socket.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/termination_signals.h"

namespace kavo {
namespace {

constexpr const char* service_name = "com.quorvel.KavoScopium.lptunnel";
// The longest a turn sleeps: signals cannot wake the event wait (glfwPostEmptyEvent is not
// async-signal-safe), so this bounds how late a SIGTERM is seen.
constexpr double event_wait_seconds = 0.1;

void log_glfw_error(int code, const char* description) {
  core::log()->error("glfw: {} ({})", description != nullptr ? description : "", code);
}

// A window close asked for by the signal flag or a quit request; the turn that sees it is the last.
bool close_requested(GLFWwindow* window) {
  if (const int signal_number = shell::take_termination_signal()) {
    core::log()->info("Received {}, gracefully shutting down...", shell::termination_signal_name(signal_number));
    glfwSetWindowShouldClose(window, GLFW_TRUE);
  }
  if (shell::g_quit_requested.exchange(false)) glfwSetWindowShouldClose(window, GLFW_TRUE);
  return glfwWindowShouldClose(window) != 0;
}

void run_loop(GLFWwindow* window) {
  do {
    glfwWaitEventsTimeout(event_wait_seconds);
    core::utils::drain_main_thread_queue();
    core::file_dialogs::process_panel_events();
  } while (!close_requested(window));
}

// The one close path: the application's shutdown and on_exit, then the window and GLFW go.
void close_main_window(app& application, GLFWwindow* window) {
  shell::g_app_shutting_down = true;
  core::log()->info("run: the main window closes");
  application.shutdown();
  application.on_exit();
  core::file_dialogs::set_default_parent_handle(nullptr);
  shell::destroy_main_window(window);
  shell::g_main_wnd = nullptr;
}

void run_windowed(app& application) {
  glfwSetErrorCallback(log_glfw_error);
  if (glfwInit() != GLFW_TRUE) {
    core::log()->error("run: GLFW cannot start (no display?)");
    return;
  }
  core::utils::set_main_thread_wakeup([] { glfwPostEmptyEvent(); });
  GLFWwindow* window = shell::create_main_window(shell::g_app_settings);
  if (window != nullptr) {
    shell::g_main_wnd = window;
    core::file_dialogs::set_default_parent_handle(&shell::g_main_wnd_ref);
    application.init();
    try {
      run_loop(window);
    } catch (...) {
      close_main_window(application, window);
      throw;
    }
    close_main_window(application, window);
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
  if (own_logger) core::start_logger(shell::g_app_settings.log_path, static_cast<core::LogLevel>(settings.log_level));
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
      run_windowed(application);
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
