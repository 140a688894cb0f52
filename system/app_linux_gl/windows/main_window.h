#pragma once
// The main window: a GLFW window with an OpenGL 4.5 context of the GPU system's hints, its title and
// content rectangle from the start-up record, kept inside the work area of its monitor, with its
// controller (the GPU system starts there). Without a GL 4.5 window the fatal message ends the process.
#include "system/app/app_settings.h"
#include "system/app_linux_gl/windows/window_geometry.h"

struct GLFWwindow;

namespace kavo::shell {

// Main thread, after glfwInit: the window, placed and shown, its controller in g_shell.main_thread.g_main_controller,
// and the window in g_shell.main_thread.g_main_wnd and as the file dialogs' default parent.
void open_main_window(const app_settings& settings);
void destroy_main_window(GLFWwindow* window);

// Hints of a window of the shell (shared with the main context when `share` is set), hidden until
// placed. Null when GLFW makes no window.
GLFWwindow* create_shell_window(int width, int height, const char* title, bool decorated, GLFWwindow* share);
// The frame that holds `content` (screen points), kept inside the work area of the screen holding its
// centre (the primary one when none does), as content again.
void place_window_content(GLFWwindow* window, const screen_rect& content);

}  // namespace kavo::shell
