/*
 * Tears down the shell's two windows, working on the controllers and flags in g_shell.main_thread.
 * Both closes run begin_close first, then free the UI and GL objects with the window's own context
 * current, and destroy the GLFW window after its controller. The main close runs the secondary
 * close as one of its steps. A close whose controller is already gone returns at once.
 */
#include "system/app_linux_gl/windows/window_close.h"

#include <GLFW/glfw3.h>

#include "core/file_dialogs/file_dialogs.h"
#include "core/log/logger.h"
#include "system/app_linux_gl/frames/screenshots.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/ui/window_ui_hooks.h"
#include "system/app_linux_gl/view_controller.h"
#include "system/app_linux_gl/windows/main_window.h"
#include "system/app_linux_gl/windows/secondary_window.h"
#include "system/backends/gl_command_buffer.h"
#include "system/backends/gl_thread_context.h"
#include "system/gpu/render_system.h"
#include "system/system_init.h"

namespace kavo::shell {
namespace {

// Steps every window's close starts with: no new drawable, no callbacks of a closing modal window,
// and both frames in flight completed.
void begin_close(view_controller& controller) {
  // From here on the window callbacks that ask ignored() do nothing for this window, so no event
  // acts on a half-closed controller.
  controller.close_in_progress = true;
  if (controller.drawable_acquirer != nullptr) controller.drawable_acquirer->shut_down();
  if (!controller.is_secondary && g_shell.main_thread.g_app_settings.detach_on_modal_close &&
      g_shell.main_thread.g_app_settings.modal)
    controller.main_window_close_in_progress = true;
  // Each acquire takes one frame's slot, so the second can only succeed once neither frame holds
  // one. Both slots are given back at once, so that a second begin_close on the same controller
  // does not block here.
  controller.frames_in_flight->acquire();
  controller.frames_in_flight->acquire();
  controller.frames_in_flight->release(2);
  // The gesture entry is keyed by the window pointer, so it goes while that pointer is still
  // valid.
  if (system::render_system::ptr != nullptr) system::render_system::ptr->pan_zoom_gestures.erase(controller.window);
}

}  // namespace

void close_secondary_window_now() {
  shell_state::main_thread_state& state = g_shell.main_thread;
  if (state.g_secondary_controller == nullptr) return;
  view_controller& controller = *state.g_secondary_controller;
  begin_close(controller);
  if (state.g_application != nullptr) {
    // The geometry is read while the window still exists, and saved before the configuration is
    // synced so that the sync includes it.
    const fbstring geometry = secondary_window_geometry_string(controller);
    core::log()->info("secondary_window: save on close {}", geometry);
    state.g_application->save_secondary_window_geometry(geometry);
    state.g_application->sync_config_now();
  }
  // The UI renderer's and the view's GL objects belong to this window's context, so it must be
  // current while they are freed.
  make_window_context_current(controller);
  if (window_ui().destroy) window_ui().destroy(controller.ui_context);
  controller.ui_context = nullptr;
  release_view_gl_objects(controller);
  system::release_command_queue_backend(controller.command_queue);
  controller.command_queue = nullptr;
  // Leaves the thread on the main window's context, as the one current until now is about to be
  // destroyed with its window.
  if (state.g_main_controller != nullptr) make_window_context_current(*state.g_main_controller);
  state.g_secondary_wnd = nullptr;
  state.g_secondary_wnd_ref = {};
  if (state.g_main_wnd != nullptr) core::file_dialogs::set_default_parent_handle(&state.g_main_wnd_ref);
  if (state.g_application != nullptr) {
    state.g_application->set_secondary_window_enabled(false);
    // During the application's shutdown the open state that close_main_window stored is left
    // alone; only a close of this window by itself stores it as closed.
    if (!state.g_app_shutting_down) state.g_application->save_secondary_window_open(false);
  }
  // The reset ends the controller and with it the reference above, so the window pointer is copied
  // out first.
  GLFWwindow* window = controller.window;
  state.g_secondary_controller.reset();
  glfwDestroyWindow(window);
}

void close_main_window() {
  shell_state::main_thread_state& state = g_shell.main_thread;
  if (state.g_main_controller == nullptr) return;
  view_controller& controller = *state.g_main_controller;
  // Before the application's shutdown, which may wait for a thread that asks for a dialog: from here
  // on nothing serves one, so it is refused rather than left waiting.
  core::file_dialogs::end_dialog_service();
  begin_close(controller);
  // Set before close_secondary_window_now, which reads it to decide whether to store the window as
  // closed.
  state.g_app_shutting_down = true;
  core::log()->info("run: the main window closes");
  if (state.g_secondary_controller != nullptr && state.g_application != nullptr) {
    state.g_application->save_secondary_window_geometry(
        secondary_window_geometry_string(*state.g_secondary_controller));
    state.g_application->sync_config_now();
    // Stored as open, so that it opens again at the next start.
    state.g_application->save_secondary_window_open(true);
  }
  close_secondary_window_now();
  if (state.g_application != nullptr && !controller.shutdown_called) {
    // The flag is set before the call, so a shutdown that throws still counts as made when this
    // function is entered again. on_exit_called works the same way.
    controller.shutdown_called = true;
    state.g_application->shutdown();
  }
  make_window_context_current(controller);
  release_screenshot_textures();
  release_view_gl_objects(controller);
  system::release();
  if (window_ui().destroy) window_ui().destroy(controller.ui_context);
  controller.ui_context = nullptr;
  system::release_command_queue_backend(controller.command_queue);
  controller.command_queue = nullptr;
  if (state.g_application != nullptr && !controller.on_exit_called) {
    controller.on_exit_called = true;
    state.g_application->on_exit();
  }
  // Before the window goes: a dialog opened later must not name it as its parent.
  core::file_dialogs::set_default_parent_handle(nullptr);
  // Needs the controller's device, so it comes before owned_device and the controller are reset.
  system::gl_unbind_thread_context(*controller.device);
  GLFWwindow* window = controller.window;
  controller.owned_device.reset();
  state.g_main_controller.reset();
  destroy_main_window(window);
  state.g_main_wnd = nullptr;
}

}  // namespace kavo::shell
