/*
 * Creates and destroys the GLFW main window and keeps its native X11 handles in g_main_wnd_ref for
 * as long as it exists. Creation paints the window black at once and again whenever GLFW asks for
 * a refresh, as long as that callback stays installed.
 */
#include "system/app_linux_gl/main_window.h"

#include <epoxy/gl.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include "core/log/logger.h"
#include "system/app_linux_gl/settings_resolution.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/backends/glfw_context_provider.h"

namespace kavo::shell {

GLFWwindow* create_main_window(const app_settings& settings) {
  int width = settings.width;
  int height = settings.height;
  if (!resolve_window_size(width, height))
    core::log()->warn("main window: size {}x{} is outside 100..16384, opening {}x{}", settings.width, settings.height,
                      width, height);
  system::apply_glfw_context_hints();
  GLFWwindow* window = glfwCreateWindow(width, height, settings.title != nullptr ? settings.title : "", nullptr, nullptr);
  // GLFW hints persist between calls, so they are reset on success and failure alike, before
  // another window can inherit them.
  glfwDefaultWindowHints();
  if (window == nullptr) {
    const char* reason = nullptr;
    glfwGetError(&reason);
    core::log()->error("main window: cannot create it: {}", reason != nullptr ? reason : "unknown");
    return nullptr;
  }
  g_main_wnd_ref = {glfwGetX11Display(), static_cast<unsigned long>(glfwGetX11Window(window))};
  glfwSetWindowRefreshCallback(window, clear_to_black);
  clear_to_black(window);
  return window;
}

void destroy_main_window(GLFWwindow* window) {
  if (window == nullptr) return;
  // Releases the context only if it is this window's; another window's context stays current.
  if (glfwGetCurrentContext() == window) glfwMakeContextCurrent(nullptr);
  glfwDestroyWindow(window);
  g_main_wnd_ref = {};
}

// Leaves this window's context current on return. The viewport takes the framebuffer size, in
// pixels, which can differ from the window size.
void clear_to_black(GLFWwindow* window) {
  glfwMakeContextCurrent(window);
  int width = 0;
  int height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  glViewport(0, 0, width, height);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glfwSwapBuffers(window);
}

}  // namespace kavo::shell
