#pragma once
// The main window of the loop: a GLFW window with an OpenGL context of the GPU system's hints, its
// title and size from the start-up record, black until the frame road draws into it.
#include "system/app/app_settings.h"

struct GLFWwindow;

namespace kavo::shell {

// Main thread, after glfwInit. Null (one log line) when GLFW makes no window.
GLFWwindow* create_main_window(const app_settings& settings);
void destroy_main_window(GLFWwindow* window);
// Clears the window's framebuffer to opaque black and shows it.
void clear_to_black(GLFWwindow* window);

}  // namespace kavo::shell
