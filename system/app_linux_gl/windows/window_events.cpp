/*
 * Turns GLFW's window callbacks into controller state, frame pacing and calls into the secondary
 * window's code. A callback finds its controller from the GLFW window and, apart from the
 * framebuffer size, acts only when ignored() lets it. Slow work is left to the loop: a close press
 * just sets close_requested, a redraw just moves the pacer's deadline, and a live resize begun in
 * on_size is ended by check_live_resize_end. Zooming is split between toggle_zoom, which asks the
 * window manager, and on_maximize, which records the result.
 */
#include "system/app_linux_gl/windows/window_events.h"

#include <GLFW/glfw3.h>

#include "core/file_dialogs/file_dialogs.h"
#include "core/log/logger.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/ui/shell_menu_commands.h"
#include "system/app_linux_gl/view_controller.h"
#include "system/app_linux_gl/windows/screens.h"
#include "system/app_linux_gl/windows/secondary_window.h"
#include "system/app_linux_gl/windows/window_move.h"
#include "system/backends/kavo_imgui_impl_glfw.h"
#include "system/gpu/system_globals.h"

namespace kavo::shell {
namespace {

// A null controller counts as ignored and is tested first, so a caller may dereference its pointer
// once this has returned false.
bool ignored(view_controller* controller) {
  return controller == nullptr || controller->close_in_progress ||
         should_ignore_window_callbacks_after_modal_close(*controller);
}

// Expects shown and iconified to be up to date: a window that is shown but iconified counts as not
// visible. The main window also gets a frame at once when it becomes visible, while the secondary
// one only has its pacing updated.
void occlusion_changed(view_controller& controller) {
  const bool visible = controller.shown && !controller.iconified;
  core::log()->info("windowDidChangeOcclusionState: isSecondary={} isVisible={}", controller.is_secondary, visible);
  if (controller.is_secondary) {
    if (g_shell.main_thread.g_application != nullptr)
      g_shell.main_thread.g_application->set_secondary_window_visible(visible);
    update_secondary_window_frame_pacing(controller, pacing_clock::now());
  } else {
    update_main_window_frame_pacing(controller, pacing_clock::now());
    if (visible) request_redraw(controller);
  }
}

void on_close(GLFWwindow* window) {
  view_controller* controller = controller_of(window);
  // The close path runs after the loop's turn, never inside a callback.
  glfwSetWindowShouldClose(window, GLFW_FALSE);
  // GLFW's own flag is cleared above even when the press is ignored, so close_requested is the
  // only place a close request is kept.
  if (!ignored(controller)) controller->close_requested = true;
}

void on_focus(GLFWwindow* window, int focused) {
  view_controller* controller = controller_of(window);
  if (ignored(controller)) return;
  controller->focused = focused == GLFW_TRUE;
  const pacing_clock::time_point now = pacing_clock::now();
  if (controller->focused) {
    // The address of the stored reference is handed over, so the close path points it elsewhere
    // before the window goes.
    core::file_dialogs::set_default_parent_handle(controller->is_secondary ? &g_shell.main_thread.g_secondary_wnd_ref
                                                                           : &g_shell.main_thread.g_main_wnd_ref);
    core::log()->info("windowDidBecomeKey: isSecondary={}", controller->is_secondary);
    system::set_app_backgrounded(false);
    if (controller->is_secondary) {
      update_secondary_window_frame_pacing(*controller, now);
    } else {
      update_main_window_frame_pacing(*controller, now);
      request_redraw(*controller);
    }
    return;
  }
  core::log()->info("windowDidResignKey: isSecondary={}", controller->is_secondary);
  // This window's focused is already false here, so the test depends on the other window alone. If
  // focus passes between our two windows, the gain reported for the other one sets the application
  // active again.
  if (!any_window_focused()) system::set_app_backgrounded(true);
  if (controller->is_secondary) {
    update_secondary_window_frame_pacing(*controller, now);
  } else {
    update_main_window_frame_pacing(*controller, now);
  }
}

void on_iconify(GLFWwindow* window, int iconified) {
  view_controller* controller = controller_of(window);
  if (ignored(controller)) return;
  controller->iconified = iconified == GLFW_TRUE;
  core::log()->info("{}: isSecondary={}", controller->iconified ? "windowDidMiniaturize" : "windowDidDeminiaturize",
                    controller->is_secondary);
  occlusion_changed(*controller);
}

void on_maximize(GLFWwindow* window, int maximized) {
  view_controller* controller = controller_of(window);
  if (ignored(controller)) return;
  // When toggle_zoom started the zoom it has already stored the rectangle and set the flag, so
  // this branch is skipped and that rectangle is kept.
  if (maximized == GLFW_TRUE && controller->is_secondary && !controller->secondary.has_unzoomed_rect) {
    // Zoomed by the window manager: the rectangle before it is the last windowed one.
    controller->secondary.unzoomed_rect = controller->secondary.last_windowed_rect;
    controller->secondary.has_unzoomed_rect = true;
  }
  controller->maximized = maximized == GLFW_TRUE;
}

// Keeps the last rectangle the window had while neither maximised nor in full screen. on_maximize
// falls back on it, as by the time that callback runs the window may already have its new size.
void note_windowed_rect(view_controller& controller) {
  if (!controller.maximized && !controller.fullscreen.active)
    controller.secondary.last_windowed_rect = window_content_rect(controller.window);
}

void on_size(GLFWwindow* window, int /*width*/, int /*height*/) {
  view_controller* controller = controller_of(window);
  if (ignored(controller)) return;
  note_windowed_rect(*controller);
  if (note_size_change(controller->live_resize, pacing_clock::now())) {
    g_shell.main_thread.g_window_interaction_active = true;
    // The rate is set before the redraw is asked for, because request_redraw does nothing for a
    // pacer whose rate is 0.
    set_pacer_rate(controller->pacer, controller->preferred_fps, pacing_clock::now());
    request_redraw(*controller);
  }
  if (controller->is_secondary) secondary_window_resized(*controller);
}

// Skips the ignored() test, so the stored size stays true during a close as well. These are
// pixels, unlike the screen coordinates that on_size hears.
void on_framebuffer_size(GLFWwindow* window, int width, int height) {
  view_controller* controller = controller_of(window);
  if (controller == nullptr) return;
  controller->framebuffer_width = width;
  controller->framebuffer_height = height;
}

void on_move(GLFWwindow* window, int /*x*/, int /*y*/) {
  view_controller* controller = controller_of(window);
  if (ignored(controller)) return;
  note_windowed_rect(*controller);
  if (controller->is_secondary) {
    secondary_window_moved(*controller);
    // Moving the secondary window also makes the main window's next frame due at once.
    if (g_shell.main_thread.g_main_controller != nullptr) request_redraw(*g_shell.main_thread.g_main_controller);
  }
}

// Nothing is drawn inside the callback; the window's next frame is only brought forward.
void on_refresh(GLFWwindow* window) {
  view_controller* controller = controller_of(window);
  if (!ignored(controller)) request_redraw(*controller);
}

// offer_key_equivalent passes GLFW's modifier bits to the menu with a plain cast, which is right
// only while the two sets agree.
static_assert(GLFW_MOD_SHIFT == ui::shortcut_shift && GLFW_MOD_CONTROL == ui::shortcut_control &&
                  GLFW_MOD_ALT == ui::shortcut_alt && GLFW_MOD_SUPER == ui::shortcut_super,
              "the menu's modifier bits are GLFW's");

// GLFW's key is the key's place on a US keyboard; the shortcut is the character the layout puts there.
// Offered by the UI platform layer before the UI sees the press: a press the menu acts on stops here.
bool offer_key_equivalent(GLFWwindow* window, int key, int scancode, int mods) {
  view_controller* controller = controller_of(window);
  if (ignored(controller)) return false;
  // Tab has no printable name, so it is given as a character here; other keys without one yield
  // null. On a French AZERTY layout the key at the US Q position gives "a" and so matches a
  // shortcut on A.
  const char* character = key == GLFW_KEY_TAB ? "\t" : glfwGetKeyName(key, scancode);
  ui::shell_menu_model& model = g_shell.main_thread.g_shell_menu;
  const ui::menu_node* item = ui::shortcut_item(model, character, static_cast<unsigned>(mods));
  if (item == nullptr) return false;
  // An item with a shell command runs it for the window that had the key press; an item without
  // one is activated through the menu model. Either way the press counts as used.
  if (item->command != ui::shell_menu_command::none)
    run_shell_menu_command(item->command, window);
  else
    ui::activate_menu_item(model, *item);
  return true;
}

// A window that runs without a UI (its renderer could not start) has no platform layer to offer its
// presses to the menu; its own key callback does.
void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
  view_controller* controller = controller_of(window);
  // With a UI context the platform layer has already offered this press, and handling it here too
  // would run the item twice. Testing for GLFW_PRESS keeps a held key from repeating the command.
  if (ignored(controller) || controller->ui_context != nullptr || action != GLFW_PRESS) return;
  offer_key_equivalent(window, key, scancode, mods);
}

void on_mouse_button(GLFWwindow* window, int button, int action, int /*mods*/) {
  view_controller* controller = controller_of(window);
  if (ignored(controller) || !controller->has_drag_strip || button != GLFW_MOUSE_BUTTON_LEFT || action != GLFW_PRESS)
    return;
  double x = 0.0;
  double y = 0.0;
  glfwGetCursorPos(window, &x, &y);
  // Refreshed at each press, as the strip does not learn of full-screen changes by itself. A
  // hidden strip passes the press on and forgets an earlier one.
  controller->drag_strip.visible = !controller->fullscreen.active;
  // The first press of a double click has already started a move when the second arrives. A second
  // press 300 ms later and 2 points away is within the limits of 400 ms and 4 points, so it
  // toggles the zoom.
  switch (classify_titlebar_press(controller->drag_strip, x, y, pacing_clock::now())) {
    case titlebar_press::start_move:
      start_window_move(window);
      break;
    case titlebar_press::toggle_maximise:
      toggle_zoom(*controller);
      break;
    case titlebar_press::pass_on:
      break;
  }
}

}  // namespace

void install_window_events(view_controller& controller) {
  GLFWwindow* window = controller.window;
  glfwSetWindowCloseCallback(window, on_close);
  glfwSetWindowFocusCallback(window, on_focus);
  glfwSetWindowIconifyCallback(window, on_iconify);
  glfwSetWindowMaximizeCallback(window, on_maximize);
  glfwSetWindowSizeCallback(window, on_size);
  glfwSetFramebufferSizeCallback(window, on_framebuffer_size);
  glfwSetWindowPosCallback(window, on_move);
  glfwSetWindowRefreshCallback(window, on_refresh);
  glfwSetKeyCallback(window, on_key);
  // This handler is set without a window, so installing the events of a second window just sets
  // the same function again.
  ImGui_ImplKavoGlfw_SetKeyEquivalentHandler(offer_key_equivalent);
  glfwSetMouseButtonCallback(window, on_mouse_button);
}

void check_live_resize_end(view_controller& controller, pacing_clock::time_point now) {
  shell_state::main_thread_state& state = g_shell.main_thread;
  if (!live_resize_ended(controller.live_resize, now)) return;
  // Worked out from both windows rather than cleared, since the other one may still be in a live
  // resize when this one ends.
  state.g_window_interaction_active =
      (state.g_main_controller != nullptr && state.g_main_controller->live_resize.active) ||
      (state.g_secondary_controller != nullptr && state.g_secondary_controller->live_resize.active);
  if (controller.is_secondary) secondary_window_live_resize_ended(controller);
}

void request_redraw(view_controller& controller) {
  frame_pacer& pacer = controller.pacer;
  // The deadline is only ever moved earlier, so a frame already due keeps its time. A pacer that
  // is not started or has rate 0 is left alone, so this cannot wake a paused window.
  if (pacer.started && pacer.rate > 0 && pacer.deadline > pacing_clock::now()) pacer.deadline = pacing_clock::now();
}

void toggle_zoom(view_controller& controller) {
  if (controller.window == nullptr) return;
  if (controller.maximized) {
    glfwRestoreWindow(controller.window);
    return;
  }
  // The rectangle must be read before glfwMaximizeWindow changes it. One already stored is kept.
  // controller.maximized is not touched here, as on_maximize sets it when the change is reported.
  if (controller.is_secondary && !controller.secondary.has_unzoomed_rect) {
    controller.secondary.unzoomed_rect = window_content_rect(controller.window);
    controller.secondary.has_unzoomed_rect = true;
  }
  glfwMaximizeWindow(controller.window);
}

bool any_window_focused() {
  for (const view_controller* controller :
       {g_shell.main_thread.g_main_controller.get(), g_shell.main_thread.g_secondary_controller.get()}) {
    if (controller != nullptr && controller->focused) return true;
  }
  return false;
}

}  // namespace kavo::shell
