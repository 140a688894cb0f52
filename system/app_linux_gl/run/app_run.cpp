// kavo::app::run: the application's life on the main thread. The logger and the service socket come
// first: a launch that finds a live instance hands it its kavodisplay:// arguments and returns before
// on_entry, so it never becomes a second display. Then on_entry; the main window (through the application delegate, or the modal runner) and
// the paced main loop follow, until the one close path has run shutdown and on_exit. Without GLFW or a
// GL 4.5 window the fatal message ends the process.
#include <GLFW/glfw3.h>

#include <exception>
#include <memory>
#include <system_error>

#include "core/file_dialogs/file_dialogs.h"
#include "core/log/logger.h"
#include "core/threads/main_thread.h"
#include "system/app_linux_gl/frames/window_frame.h"
#include "system/app_linux_gl/loop/main_loop.h"
#include "system/app_linux_gl/run/app_delegate.h"
#include "system/app_linux_gl/run/modal_runner.h"
#include "system/app_linux_gl/run/open_request_listener.h"
#include "system/app_linux_gl/run/open_request_message.h"
#include "system/app_linux_gl/run/open_requests.h"
#include "system/app_linux_gl/run/process_args.h"
#include "system/app_linux_gl/run/service_socket.h"
#include "system/app_linux_gl/run/termination_signals.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/view_controller.h"
#include "system/app_linux_gl/windows/window_close.h"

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
    if (shell::g_shell.main_thread.g_app_settings.modal) {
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
  shell::shell_state::main_thread_state& state = shell::g_shell.main_thread;
  shell::reset_shell_state();
  shell::store_app_settings(settings);
  // What the run takes, given back on every way out, an exception's included; the logger it started
  // goes last, so that the exception's line is kept.
  struct run_scope {
    shell::service_socket service;
    std::unique_ptr<shell::open_request_listener> listener;
    bool own_logger = false;
    ~run_scope() {
      shell::restore_termination_handlers();
      listener.reset();  // before the socket it reads goes
      shell::check_out_service_socket(service);
      shell::end_open_requests();
      shell::g_shell.main_thread.g_application = nullptr;
      if (own_logger) core::shutdown_logger();
    }
  } scope;
  // Started first, so that every line of the start (the check-in, on_entry's) is kept.
  scope.own_logger = !core::is_logger_started() && settings.log_path != nullptr && settings.log_path[0] != '\0';
  if (scope.own_logger)
    core::start_logger_or_stderr(state.g_app_settings.log_path, static_cast<core::LogLevel>(settings.log_level));
  shell::ignore_sigpipe();

  state.g_app_args = shell::read_process_args();
  const fbvector<fbstring> launch_urls = shell::open_request_urls(state.g_app_args);
  fbvector<fbstring> unsendable;
  const fbstring request = shell::encode_open_request(launch_urls, unsendable);
  for (const fbstring& url : unsendable)
    core::log()->warn("run: an argument of {} bytes is not passed on (not UTF-8, or too long)", url.size());
  fbstring service_error;
  const shell::check_in_result checked =
      shell::check_in_service_socket(service_name, request, scope.service, service_error);
  if (checked == shell::check_in_result::forwarded) {
    core::log()->info("run: another instance is running; {} URL(s) handed to it, this launch ends",
                      launch_urls.size() - unsendable.size());
    return;
  }
  if (checked == shell::check_in_result::checked_in) {
    scope.listener = std::make_unique<shell::open_request_listener>(scope.service.fd, shell::queue_handed_over_request);
  } else {
    core::log()->error("Failed to check in the service socket: {} ({})", service_error,
                       shell::check_in_result_text(checked));
  }
  // The launch's own URLs, as a later launch would have handed them over.
  fbvector<fbstring> own_urls;
  shell::decode_open_request(request, own_urls);
  shell::begin_open_requests(std::move(own_urls));

  state.g_application = &application;
  if (!application.on_entry()) return;
  shell::g_shell.any_thread.g_quit_requested = false;
  state.g_stay_on_top = settings.stay_on_top;
  core::file_dialogs::begin_dialog_service();
  shell::install_termination_handlers();
  try {
    run_windowed();
  } catch (const std::system_error& e) {
    core::log()->error("Caught std::system_error: {}", e.what());
    throw;
  } catch (const std::exception& e) {
    core::log()->error("Caught std::exception: {}", e.what());
    throw;
  } catch (...) {
    core::log()->error("Caught unknown exception");
    throw;
  }
}

}  // namespace kavo
