/*
 * Provides OpenGL contexts that draw to no window, all on one EGL display and all sharing objects
 * with one main context. The factory runs open(), which picks the display, checks that contexts
 * can be current without a surface, chooses a config and makes the main context. Contexts made
 * later reuse that display and config and join the main context's share group. The caller binds a
 * context with make_current and hands shared ones back through destroy_context while the provider
 * still lives.
 */
#include "system/backends/egl_context_provider.h"

#include <epoxy/egl.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "core/log/logger.h"

namespace kavo::system {
namespace {

// Gives each provider opened in the process its own share group number, starting at 1, so contexts
// of different providers can be told apart.
std::atomic<uint64_t> g_next_share_group{1};

// Matches whole names in a space-separated list, since a plain substring search would accept a
// longer name. Looking for "EGL_KHR_image" in "EGL_KHR_image_base EGL_KHR_image", the first hit is
// followed by '_' and rejected, and the search goes on to the second. A null list, which EGL
// returns when the query fails, counts as having no extensions.
bool has_extension(const char* list, const char* name) {
  if (list == nullptr) return false;
  const size_t length = std::strlen(name);
  for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + 1, name)) {
    const bool starts = at == list || at[-1] == ' ';
    const bool ends = at[length] == '\0' || at[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

EGLDisplay open_display() {
  // Client extensions are asked for without a display, because they decide which kind of display
  // can be opened at all.
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (has_extension(client, "EGL_MESA_platform_surfaceless")) {
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display != EGL_NO_DISPLAY) return display;
  }
  if (has_extension(client, "EGL_EXT_platform_device") && has_extension(client, "EGL_EXT_device_enumeration")) {
    EGLDeviceEXT devices[8];
    EGLint count = 0;
    // Up to 8 devices are listed but the first one is used; if it gives no display, the caller
    // sees EGL_NO_DISPLAY.
    if (eglQueryDevicesEXT(8, devices, &count) == EGL_TRUE && count > 0) {
      return eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[0], nullptr);
    }
  }
  return EGL_NO_DISPLAY;
}

class egl_context_provider final : public gl_context_provider {
 public:
  ~egl_context_provider() override {
    // The context is unbound before it is destroyed, because EGL keeps a context that is still
    // current alive until it is released. This reaches the calling thread only, so other threads
    // must have let go of their contexts already.
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_main.native != nullptr) eglDestroyContext(m_display, static_cast<EGLContext>(m_main.native));
    // Other providers of the process may share the display: EGL displays are per process, so it is
    // not terminated here.
  }

  bool open() {
    m_display = open_display();
    EGLint major = 0;
    EGLint minor = 0;
    if (m_display == EGL_NO_DISPLAY || eglInitialize(m_display, &major, &minor) != EGL_TRUE) {
      kavo::core::log()->error("egl_context_provider::open: no EGL display (0x{:x})", eglGetError());
      return false;
    }
    // EGL starts each thread with OpenGL ES as the bound API, so desktop OpenGL must be bound
    // before a context is created. The binding belongs to the calling thread.
    if (!has_extension(eglQueryString(m_display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context") ||
        eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
      kavo::core::log()->error("egl_context_provider::open: EGL {}.{} cannot bind OpenGL without a surface",
                               major, minor);
      return false;
    }
    // Pbuffer support is requested although no pbuffer is made: the default surface type is a
    // window, which a display without windows may not offer.
    const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                        EGL_NONE};
    EGLint count = 0;
    if (eglChooseConfig(m_display, config_attributes, &m_config, 1, &count) != EGL_TRUE || count == 0) {
      // With no matching config the contexts are created without one, and make_context() reports
      // the failure if the driver does not support that.
      m_config = EGL_NO_CONFIG_KHR;
    }
    m_main.name = "main";
    m_main.share_group = g_next_share_group.fetch_add(1);
    m_main.native = make_context(EGL_NO_CONTEXT);
    if (m_main.native == nullptr) {
      kavo::core::log()->error("egl_context_provider::open: no OpenGL 4.5 core context (0x{:x})", eglGetError());
      return false;
    }
    return true;
  }

  const char* kind() const override { return "egl"; }

  gl_context* main_context() override { return &m_main; }

  // The provider keeps no list of these contexts, so each must come back through destroy_context,
  // which needs the provider's display.
  gl_context* create_shared_context(const char* name) override {
    EGLContext native = make_context(static_cast<EGLContext>(m_main.native));
    if (native == nullptr) {
      kavo::core::log()->error("egl_context_provider::create_shared_context: '{}' failed (0x{:x})",
                               name != nullptr ? name : "", eglGetError());
      return nullptr;
    }
    auto* context = new gl_context;
    context->native = native;
    context->name = name != nullptr ? name : "";
    // Same number as the main context, since the native context was created sharing its objects.
    context->share_group = m_main.share_group;
    return context;
  }

  bool make_current(gl_context* context) override {
    // A null context unbinds whatever this thread has current.
    EGLContext native = context != nullptr ? static_cast<EGLContext>(context->native) : EGL_NO_CONTEXT;
    if (eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, native) != EGL_TRUE) {
      kavo::core::log()->error("egl_context_provider::make_current: '{}' failed (0x{:x})",
                               context != nullptr ? context->name : "none", eglGetError());
      return false;
    }
    return true;
  }

  void destroy_context(gl_context* context) override {
    // The main context is a member of the provider and ends with it; deleting it here would free
    // memory that was not allocated on its own.
    if (context == nullptr || context == &m_main) return;
    eglDestroyContext(m_display, static_cast<EGLContext>(context->native));
    delete context;
  }

 private:
  EGLContext make_context(EGLContext share) {
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 4,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(m_display, m_config, share, attributes);
    // Failure becomes a null pointer, which is what the callers test for.
    return context == EGL_NO_CONTEXT ? nullptr : context;
  }

  EGLDisplay m_display = EGL_NO_DISPLAY;
  EGLConfig m_config = EGL_NO_CONFIG_KHR;
  gl_context m_main;
};

}  // namespace

std::unique_ptr<gl_context_provider> create_egl_context_provider() {
  auto provider = std::make_unique<egl_context_provider>();
  // A provider that fails halfway is destroyed here, which also releases what open() had already
  // made.
  if (!provider->open()) return nullptr;
  return provider;
}

}  // namespace kavo::system
