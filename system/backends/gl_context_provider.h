#pragma once
// Where GL contexts come from. One process uses one provider: GLFW's native contexts when it has
// windows (GLX on X11), EGL surfaceless when it runs headless; contexts of the two kinds cannot share
// objects. Every context a provider makes belongs to the share group of its main context.
//
// Contract: contexts are made on the main thread (GLFW makes windows only there) and may then be made
// current on any one thread at a time. The backend never asks the provider directly from other code:
// it goes through gl_thread_context.h, which also sets every new context up.
#include <cstdint>
#include <memory>

#include "core/fbstring.h"

namespace kavo::system {

struct gl_command_buffer;
struct gpu_sync_point;

struct gl_context {
  void* native = nullptr;  // EGLContext, or the GLFWwindow that owns the context
  fbstring name;           // for logs
  uint64_t share_group = 0;
  bool state_set_up = false;  // per-context GL state made once, on first binding

  // The backend's bookkeeping of the work on this context, touched only by the thread it is bound to.
  // Command buffers begun and not yet committed, oldest first: work issued now belongs to the last.
  fbvector<gl_command_buffer*> open_buffers;
  // Fences of writes made outside every command buffer, until they are seen signalled.
  fbvector<std::shared_ptr<gpu_sync_point>> loose_fences;
};

class gl_context_provider {
 public:
  virtual ~gl_context_provider() = default;

  virtual const char* kind() const = 0;  // "egl" or "glfw"
  // The context of the main thread (for windows, the main window's).
  virtual gl_context* main_context() = 0;
  // A new context in the main context's share group; null with a logged error on failure.
  virtual gl_context* create_shared_context(const char* name) = 0;
  // Binds `context` to the calling thread, or unbinds with null.
  virtual bool make_current(gl_context* context) = 0;
  // Unbound contexts only; the main context belongs to the provider.
  virtual void destroy_context(gl_context* context) = 0;
};

}  // namespace kavo::system
