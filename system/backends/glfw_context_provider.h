#pragma once
// Windowed GL: the main window's native GLFW context, and for every other thread that issues GL work a
// hidden 1x1 GLFW window sharing it. GLFW makes windows only on the main thread, so shared contexts are
// made there (at the GPU system's start) and bound later on their own threads.
#include <memory>

#include "system/backends/gl_context_provider.h"

struct GLFWwindow;

namespace kavo::system {

// The window hints of every context of the provider (GL 4.5 core, forward compatible). The caller
// applies them before it makes the main window.
void apply_glfw_context_hints();
// glfwWindowHint, remembered: GLFW cannot be asked for a hint, so the provider puts the hints it changes
// for its hidden windows back to what was set here (GLFW's defaults otherwise). Hints it does not change
// are left alone however they were set.
void set_glfw_window_hint(int hint, int value);

// `main_window` stays the caller's; the provider owns only the hidden windows it makes. Main thread,
// after glfwInit.
std::unique_ptr<gl_context_provider> create_glfw_context_provider(GLFWwindow* main_window);

// Shows the back buffer of a context that belongs to a window (the main one).
bool glfw_swap_buffers(gl_context* context);

}  // namespace kavo::system
