#include "system/app_linux_gl/loop/main_loop.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/file_dialogs/file_dialogs.h"
#include "core/log/logger.h"
#include "core/threads/main_thread.h"
#include "system/app_linux_gl/frames/window_frame.h"
#include "system/app_linux_gl/run/termination_signals.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/view_controller.h"
#include "system/app_linux_gl/windows/window_close.h"
#include "system/app_linux_gl/windows/window_events.h"

namespace kavo::shell {
namespace {

// The longest a turn sleeps: signals cannot wake the event wait (glfwPostEmptyEvent is not
// async-signal-safe), so this bounds how late a SIGTERM is seen.
constexpr double event_wait_seconds = 0.1;

bool g_pacing_enabled = true;

view_controller* controllers_of_the_turn(int index) {
  return index == 0 ? g_shell.main_thread.g_main_controller.get() : g_shell.main_thread.g_secondary_controller.get();
}

// Until the earliest deadline, rounded up to whole milliseconds: GLFW's wait counts in them, and a wait
// cut short would make the loop spin until the deadline.
double wait_seconds(pacing_clock::time_point now) {
  pacing_clock::time_point wake = pacing_clock::time_point::max();
  for (int i = 0; i < 2; ++i) {
    if (view_controller* controller = controllers_of_the_turn(i)) {
      controller->pacer.unpaced = !g_pacing_enabled;
      wake = std::min(wake, pacer_wake_time(controller->pacer));
    }
  }
  if (wake <= now) return 0.0;
  const double ms = std::chrono::duration<double, std::milli>(wake - now).count();
  return std::min(std::ceil(ms) / 1000.0, event_wait_seconds);
}

void update_pacing(pacing_clock::time_point now) {
  shell_state::main_thread_state& state = g_shell.main_thread;
  if (state.g_main_controller != nullptr) update_main_window_frame_pacing(*state.g_main_controller, now);
  if (state.g_secondary_controller != nullptr) update_secondary_window_frame_pacing(*state.g_secondary_controller, now);
}

void see_termination_signal() {
  if (const int signal_number = take_termination_signal()) {
    core::log()->info("Received {}, gracefully shutting down...", termination_signal_name(signal_number));
    if (g_shell.main_thread.g_main_controller != nullptr) g_shell.main_thread.g_main_controller->close_requested = true;
  }
}

void draw_due_windows() {
  for (int i = 0; i < 2; ++i) {
    view_controller* controller = controllers_of_the_turn(i);
    if (controller == nullptr) continue;
    const pacing_clock::time_point now = pacing_clock::now();
    check_live_resize_end(*controller, now);
    if (!pacer_due(controller->pacer, now)) continue;
    draw_frame(*controller);
    pacer_frame_drawn(controller->pacer, now);
  }
}

// A close asked for during the turn runs now, after the frames. The main window's close closes the
// secondary window too.
void run_requested_closes() {
  shell_state::main_thread_state& state = g_shell.main_thread;
  if (g_shell.any_thread.g_quit_requested && state.g_main_controller != nullptr)
    state.g_main_controller->close_requested = true;
  if (state.g_main_controller != nullptr && state.g_main_controller->close_requested) {
    close_main_window();
  } else if (state.g_secondary_controller != nullptr && state.g_secondary_controller->close_requested) {
    close_secondary_window_now();
  }
}

}  // namespace

void set_frame_pacing_enabled(bool enabled) { g_pacing_enabled = enabled; }

void run_main_loop() {
  while (g_shell.main_thread.g_main_controller != nullptr) {
    const pacing_clock::time_point now = pacing_clock::now();
    update_pacing(now);
    const double wait = wait_seconds(now);
    if (wait > 0.0) {
      glfwWaitEventsTimeout(wait);
    } else {
      glfwPollEvents();
    }
    core::utils::drain_main_thread_queue();
    core::file_dialogs::process_panel_events();
    see_termination_signal();
    draw_due_windows();
    run_requested_closes();
  }
}

}  // namespace kavo::shell
