/*
 * Connects GLFW's drop and scroll events to the application and the UI, and feeds replayed
 * scrolling into ImGui. A scroll event updates the window's gesture record in the render system;
 * after the application's draw that record moves into the controller's replay, whose steps are
 * played at the start of later frames.
 */
#include "system/app_linux_gl/input/glfw_input.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cfloat>

#include "system/app_linux_gl/input/file_drop.h"
#include "system/app_linux_gl/input/native_scroll.h"
#include "system/app_linux_gl/input/scroll_replay.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/view_controller.h"
#include "system/backends/kavo_imgui_impl_glfw.h"
#include "system/gpu/render_system.h"
#include "system/imgui/shell_menu.h"

namespace kavo::shell {
namespace {

// The null test comes first because the other two conditions dereference the controller.
bool input_ignored(view_controller* controller) {
  return controller == nullptr || controller->close_in_progress ||
         should_ignore_window_callbacks_after_modal_close(*controller);
}

void on_glfw_drop(GLFWwindow* window, int count, const char** paths) {
  if (input_ignored(controller_of(window)) || count <= 0 || paths == nullptr) return;
  fbvector<fbstring> dropped;
  for (int i = 0; i < count; ++i)
    if (paths[i] != nullptr) dropped.emplace_back(paths[i]);
  double x = 0.0;
  double y = 0.0;
  // The drop callback carries no position, so the cursor is asked for it.
  glfwGetCursorPos(window, &x, &y);
  deliver_file_drop(g_shell.main_thread.g_application, dropped, static_cast<float>(x), static_cast<float>(y));
}

// GLFW's scroll callback reports no modifiers, so the keys are polled; either side's key sets the
// flag.
unsigned held_modifiers(GLFWwindow* window) {
  const auto held = [window](int left, int right) {
    return glfwGetKey(window, left) == GLFW_PRESS || glfwGetKey(window, right) == GLFW_PRESS;
  };
  unsigned modifiers = 0;
  if (held(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT)) modifiers |= ui::shortcut_shift;
  if (held(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL)) modifiers |= ui::shortcut_control;
  if (held(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT)) modifiers |= ui::shortcut_alt;
  if (held(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER)) modifiers |= ui::shortcut_super;
  return modifiers;
}

// GLFW's offsets are wheel steps without phases: the rules give them back to the UI.
bool on_glfw_scroll(GLFWwindow* window, double x_offset, double y_offset) {
  view_controller* controller = controller_of(window);
  if (input_ignored(controller) || system::render_system::ptr == nullptr) return false;
  scroll_event event;
  event.delta_x = static_cast<float>(x_offset);
  event.delta_y = static_cast<float>(y_offset);
  event.modifiers = held_modifiers(window);
  event.time = glfwGetTime();
  double x = 0.0;
  double y = 0.0;
  glfwGetCursorPos(window, &x, &y);
  event.x = static_cast<float>(x);
  event.y = static_cast<float>(y);
  auto& records = system::render_system::ptr->pan_zoom_gestures;
  system::native_pan_zoom_gesture record;
  // Starts from the window's existing record, so events arriving before the frame collects it
  // build on one another; otherwise from an empty one.
  if (const auto found = records.find(window); found != records.end()) record = found->second;
  const scroll_outcome outcome = apply_scroll_event(controller->scroll_session, event, next_gesture_sequence(), record);
  // A record whose sequence is still 0 is not stored, even when the event was taken.
  if (outcome.taken && record.sequence != 0) records[window] = record;
  return outcome.taken;
}

}  // namespace

// The drop callback is set even without a UI context. The scroll handler needs one, because it is
// installed with that context current.
void install_shell_input(view_controller& controller) {
  glfwSetDropCallback(controller.window, on_glfw_drop);
  if (controller.ui_context == nullptr) return;
  ImGui_ImplKavoGlfw_ContextScope scope(controller.ui_context);
  ImGui_ImplKavoGlfw_SetScrollEventHandler(on_glfw_scroll);
}

void play_scroll_replay(view_controller& controller) {
  // Taken before the context test, so a step is requested from the replay even when there is no UI
  // to receive it.
  const scroll_replay_step step = take_scroll_replay_step(controller.scroll_replay);
  if (controller.ui_context == nullptr || (!step.pointer_at_anchor && !step.pointer_back)) return;
  ImGui_ImplKavoGlfw_ContextScope scope(controller.ui_context);
  ImGuiIO& io = ImGui::GetIO();
  if (step.pointer_at_anchor) {
    io.MousePos = ImVec2(step.anchor[0], step.anchor[1]);
    // Added rather than assigned, so wheel movement already waiting in the IO is kept.
    io.MouseWheelH += step.wheel[0];
    io.MouseWheel += step.wheel[1];
    return;
  }
  // The replay is giving the pointer back. Outside the window it gets -FLT_MAX, ImGui's value for
  // no mouse, so nothing stays hovered at the anchor.
  if (glfwGetWindowAttrib(controller.window, GLFW_HOVERED) != GLFW_TRUE) {
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    return;
  }
  double x = 0.0;
  double y = 0.0;
  glfwGetCursorPos(controller.window, &x, &y);
  io.MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
}

void take_recorded_scroll_gesture(view_controller& controller) {
  if (system::render_system::ptr == nullptr) return;
  auto& records = system::render_system::ptr->pan_zoom_gestures;
  const auto found = records.find(controller.window);
  if (found == records.end()) return;
  // Scheduled before the erase, which would leave the pointer to the record dangling.
  schedule_scroll_replay(controller.scroll_replay, &found->second);
  records.erase(found);
}

}  // namespace kavo::shell
