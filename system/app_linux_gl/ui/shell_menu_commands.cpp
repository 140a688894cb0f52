/*
 * Builds the shell's menu, keeps it in step with the shell's state and carries out its commands.
 * Each item with a command gets an action that calls run_shell_menu_command, the same entry the
 * key callbacks use, so a click and a shortcut take one path.
 */
#include "system/app_linux_gl/ui/shell_menu_commands.h"

#include <GLFW/glfw3.h>

#include <cerrno>

#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/view_controller.h"
#include "system/app_linux_gl/windows/secondary_window.h"
#include "system/app_linux_gl/windows/window_events.h"
#include "system/imgui/menu_bridge/os_menu.h"

namespace kavo::shell {

namespace {

// A click on a shell item in the bar acts on the main window, the one that draws the bar.
void give_actions(ui::menu_node& menu) {
  for (ui::menu_node& node : menu.children) {
    if (node.is_menu) give_actions(node);
    const ui::shell_menu_command command = node.command;
    // The command is captured by value, so the action does not depend on the node. The null window
    // is resolved at the click, not when the menu is built.
    if (command != ui::shell_menu_command::none) node.action = [command] { run_shell_menu_command(command, nullptr); };
  }
}

}  // namespace

void build_shell_menu() {
  // The process name, as the Quit item names the application.
  ui::shell_menu_model& model = g_shell.main_thread.g_shell_menu;
  model = ui::build_shell_menu_model(program_invocation_short_name, g_shell.main_thread.g_app_settings.secondary_window);
  // Assigning a new model drops earlier actions, so they are given after it and before the menu
  // bridge gets the model.
  give_actions(model.bar);
  ImGui::OsMenuInitialize(model);
}

void refresh_shell_menu() {
  shell_state::main_thread_state& shell = g_shell.main_thread;
  ui::shell_menu_state state;
  state.secondary_window_open = shell.g_secondary_wnd != nullptr;
  state.secondary_title_bar_hidden =
      shell.g_application != nullptr && shell.g_application->get_secondary_window_hide_titlebar();
  if (const kavo::app* application = shell.g_application) {
    state.text = [application](const char* english) { return application->shell_menu_text(english); };
  }
  ui::refresh_shell_menu_model(shell.g_shell_menu, state);
}

void run_shell_menu_command(ui::shell_menu_command command, GLFWwindow* window) {
  shell_state::main_thread_state& state = g_shell.main_thread;
  // This can still be null when no main window exists, so the cases below test the window or its
  // controller.
  if (window == nullptr) window = state.g_main_wnd;
  view_controller* controller = controller_of(window);
  switch (command) {
    case ui::shell_menu_command::quit:
      if (state.g_application != nullptr) state.g_application->quit();
      break;
    case ui::shell_menu_command::minimize:
      if (window != nullptr) glfwIconifyWindow(window);
      break;
    case ui::shell_menu_command::zoom:
      if (controller != nullptr) toggle_zoom(*controller);
      break;
    case ui::shell_menu_command::show_all:
      // The main window comes last, so its focus request is the final one.
      for (GLFWwindow* each : {state.g_secondary_wnd, state.g_main_wnd}) {
        if (each == nullptr) continue;
        if (glfwGetWindowAttrib(each, GLFW_ICONIFIED) != 0) glfwRestoreWindow(each);
        glfwShowWindow(each);
        glfwFocusWindow(each);
      }
      break;
    case ui::shell_menu_command::toggle_secondary_window:
      toggle_secondary_window();
      break;
    case ui::shell_menu_command::toggle_secondary_window_title_bar:
      toggle_secondary_window_title_bar();
      break;
    case ui::shell_menu_command::none:
      break;
  }
}

}  // namespace kavo::shell
