#pragma once
// The shell's menu model and what its commands do. The model is built once the main window exists and
// refreshed at the start of every main-window frame; the UI draws it, and Ctrl+Q and Ctrl+M reach it
// from the windows' key callbacks.
#include "system/imgui/shell_menu.h"

struct GLFWwindow;

namespace kavo::shell {

void build_shell_menu();
void refresh_shell_menu();
// `window`: the window the command came from (the key window); null means the main window.
void run_shell_menu_command(ui::shell_menu_command command, GLFWwindow* window);

}  // namespace kavo::shell
