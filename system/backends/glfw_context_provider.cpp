/*
 * Makes OpenGL contexts from GLFW windows: the main window, wrapped in m_main, plus hidden 1x1
 * windows that share its objects. The context hints must be applied before the caller makes the
 * main window, and the provider applies them again before each hidden one. Values set through
 * set_glfw_window_hint are kept in g_hints, which is how create_shared_context puts visibility
 * back afterwards.
 */
#include "system/backends/glfw_context_provider.h"

#include <GLFW/glfw3.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "core/log/logger.h"

namespace kavo::system {
namespace {

std::atomic<uint64_t> g_next_share_group{1u << 20};  // apart from the EGL provider's numbers

// Guards g_hints only; the GLFW calls run outside the lock.
std::mutex g_hints_mutex;
std::unordered_map<int, int> g_hints;  // set through set_glfw_window_hint

int hint_set_before(int hint, int glfw_default) {
  std::lock_guard lock(g_hints_mutex);
  auto found = g_hints.find(hint);
  return found != g_hints.end() ? found->second : glfw_default;
}

class glfw_context_provider final : public gl_context_provider {
 public:
  // The window is borrowed: m_main only points at it, and nothing here destroys it.
  explicit glfw_context_provider(GLFWwindow* main_window) {
    m_main.native = main_window;
    m_main.name = "main";
    m_main.share_group = g_next_share_group.fetch_add(1);
  }

  const char* kind() const override { return "glfw"; }

  // Points into the provider, so it is valid only while the provider lives.
  gl_context* main_context() override { return &m_main; }

  gl_context* create_shared_context(const char* name) override {
    // Only these hints change, each right before the window is made: the context hints are the main
    // window's own, and visibility goes back to what the caller had.
    apply_glfw_context_hints();
    // Set directly, not through set_glfw_window_hint, so g_hints still holds the caller's
    // visibility for the restore below.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(1, 1, name != nullptr ? name : "", nullptr,
                                          static_cast<GLFWwindow*>(m_main.native));
    // Restored before the null check, so a failed creation does not leave the caller's next window
    // hidden.
    glfwWindowHint(GLFW_VISIBLE, hint_set_before(GLFW_VISIBLE, GLFW_TRUE));
    if (window == nullptr) {
      const char* reason = nullptr;
      glfwGetError(&reason);
      kavo::core::log()->error("glfw_context_provider::create_shared_context: '{}' failed: {}",
                               name != nullptr ? name : "", reason != nullptr ? reason : "unknown");
      return nullptr;
    }
    auto* context = new gl_context;
    context->native = window;
    context->name = name != nullptr ? name : "";
    // The same number as the main context, since the two share GL objects.
    context->share_group = m_main.share_group;
    return context;
  }

  bool make_current(gl_context* context) override {
    glfwGetError(nullptr);  // an earlier, unrelated error must not be reported as this call's
    // Null detaches whatever context the calling thread has. The call returns nothing, so the
    // error query below is the only sign of failure.
    glfwMakeContextCurrent(context != nullptr ? static_cast<GLFWwindow*>(context->native) : nullptr);
    const char* reason = nullptr;
    if (glfwGetError(&reason) != GLFW_NO_ERROR) {
      kavo::core::log()->error("glfw_context_provider::make_current: '{}' failed: {}",
                               context != nullptr ? context->name : "none", reason != nullptr ? reason : "");
      return false;
    }
    return true;
  }

  void destroy_context(gl_context* context) override {
    // m_main is a member and its window is the caller's, so neither may be deleted here.
    if (context == nullptr || context == &m_main) return;
    glfwDestroyWindow(static_cast<GLFWwindow*>(context->native));
    delete context;
  }

 private:
  gl_context m_main;
};

}  // namespace

void set_glfw_window_hint(int hint, int value) {
  {
    std::lock_guard lock(g_hints_mutex);
    g_hints[hint] = value;
  }
  glfwWindowHint(hint, value);
}

void apply_glfw_context_hints() {
  // Recorded as well as applied, because each goes through set_glfw_window_hint.
  set_glfw_window_hint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  set_glfw_window_hint(GLFW_CONTEXT_CREATION_API, GLFW_NATIVE_CONTEXT_API);
  set_glfw_window_hint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  set_glfw_window_hint(GLFW_CONTEXT_VERSION_MINOR, 5);
  set_glfw_window_hint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  set_glfw_window_hint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
}

std::unique_ptr<gl_context_provider> create_glfw_context_provider(GLFWwindow* main_window) {
  if (main_window == nullptr) {
    kavo::core::log()->error("glfw_context_provider::create: no main window");
    return nullptr;
  }
  return std::make_unique<glfw_context_provider>(main_window);
}

// True means only that there was a window to swap; GLFW errors are not checked.
bool glfw_swap_buffers(gl_context* context) {
  if (context == nullptr || context->native == nullptr) return false;
  glfwSwapBuffers(static_cast<GLFWwindow*>(context->native));
  return true;
}

}  // namespace kavo::system
