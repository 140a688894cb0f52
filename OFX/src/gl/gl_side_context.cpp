/*
 * Makes a second GL context in the share group of the context the host has current, through EGL or
 * GLX. The functions that ask for the current context are looked up only in libraries already
 * loaded, and their answer picks the kind. That kind's maker reads the host context's display and
 * configuration, creates a context on them and wraps it in an object that owns it. Creation has to
 * run on the thread where the host's context is current.
 */
#include "OFX/src/gl/gl_side_context.h"

#include <dlfcn.h>
#include <epoxy/egl.h>
#include <epoxy/glx.h>

#include <atomic>

#include "OFX/src/gl/gl_test_switches.h"

namespace {

// A function of a library the host has loaded already; null when it has not.
void* loaded_function(const char* const* libraries, const char* name) {
  // The first listed library that has the function wins; RTLD_NOLOAD makes dlopen return null for
  // a library not in the process, and the next name is tried.
  for (const char* const* library = libraries; *library != nullptr; ++library) {
    void* handle = dlopen(*library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) continue;
    void* function = dlsym(handle, name);
    dlclose(handle);  // drops the count RTLD_NOLOAD took; the host's own reference keeps it loaded
    if (function != nullptr) return function;
  }
  return nullptr;
}

constexpr const char* egl_libraries[] = {"libEGL.so.1", "libEGL.so", nullptr};
constexpr const char* glx_libraries[] = {"libGLX.so.0", "libGL.so.1", "libGL.so", nullptr};

// Looked up until found, then kept: every render asks, and a host loads its GL before it renders.
void* cached_function(std::atomic<void*>& cache, const char* const* libraries, const char* name) {
  void* function = cache.load(std::memory_order_acquire);
  if (function == nullptr) {
    function = loaded_function(libraries, name);
    if (function != nullptr) cache.store(function, std::memory_order_release);
  }
  return function;
}

// Asks through the looked-up pointer, not through epoxy, which would open libEGL by itself in a
// GLX host. Without a loaded libEGL the answer is no context.
EGLContext current_egl_context() {
  static std::atomic<void*> cache{nullptr};
  using get_context = EGLContext (*)();
  auto get = reinterpret_cast<get_context>(cached_function(cache, egl_libraries, "eglGetCurrentContext"));
  return get != nullptr ? get() : EGL_NO_CONTEXT;
}

GLXContext current_glx_context() {
  static std::atomic<void*> cache{nullptr};
  using get_context = GLXContext (*)();
  auto get = reinterpret_cast<get_context>(cached_function(cache, glx_libraries, "glXGetCurrentContext"));
  return get != nullptr ? get() : nullptr;
}

// The added spaces make only whole names match: a search for `EGL_KHR_image` does not hit
// `EGL_KHR_image_base`. A null list, as a failed eglQueryString gives, has no words.
bool has_word(const char* list, const std::string& word) {
  if (list == nullptr) return false;
  const std::string all = std::string(" ") + list + " ";
  return all.find(" " + word + " ") != std::string::npos;
}

// Owns the context but borrows the host's display, which must stay open until the destructor has
// run.
class egl_side_context final : public gl_side_context {
 public:
  egl_side_context(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
  ~egl_side_context() override { eglDestroyContext(display_, context_); }
  bool make_current() override {
    // Each thread starts bound to OpenGL ES, and release_current lets go of the context of the
    // bound API, so OpenGL is bound here first.
    return eglBindAPI(EGL_OPENGL_API) == EGL_TRUE &&
           eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
  }
  void release_current() override { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }
  const char* kind() const override { return "EGL"; }

 private:
  EGLDisplay display_;
  EGLContext context_;
};

std::unique_ptr<gl_side_context> make_egl_side_context(EGLContext host, std::string& why) {
  const EGLDisplay display = eglGetCurrentDisplay();
  if (display == EGL_NO_DISPLAY) {
    why = "the host's EGL context has no display";
    return nullptr;
  }
  // Without a surface the side context needs no pbuffer of a config the host may not have.
  if (!has_word(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
    why = "the host's EGL display cannot make a context current without a surface";
    return nullptr;
  }
  EGLint config_id = 0;
  eglQueryContext(display, host, EGL_CONFIG_ID, &config_id);
  EGLConfig config = EGL_NO_CONFIG_KHR;
  // An id of 0 means that the host's context has no configuration or that the query failed; the
  // side context is then asked for without one too. Given an id, eglChooseConfig ignores other
  // criteria and returns at most that one configuration.
  if (config_id != 0) {
    const EGLint wanted[] = {EGL_CONFIG_ID, config_id, EGL_NONE};
    EGLint count = 0;
    if (eglChooseConfig(display, wanted, &config, 1, &count) != EGL_TRUE || count == 0) config = EGL_NO_CONFIG_KHR;
  }
  // eglCreateContext makes a context of the API bound on this thread, so the binding must come
  // before it.
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
    why = "EGL cannot bind OpenGL";
    return nullptr;
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  // Passing `host` as the share context is what puts the new context in its share group.
  const EGLContext context = eglCreateContext(display, config, host, attributes);
  if (context == EGL_NO_CONTEXT) {
    why = "eglCreateContext sharing the host's context failed (EGL error " + std::to_string(eglGetError()) + ")";
    return nullptr;
  }
  return std::make_unique<egl_side_context>(display, context);
}

// Owns the context and its pbuffer; the X display is the host's and has to outlive both.
class glx_side_context final : public gl_side_context {
 public:
  glx_side_context(Display* display, GLXPbuffer surface, GLXContext context)
      : display_(display), surface_(surface), context_(context) {}
  ~glx_side_context() override {
    glXDestroyContext(display_, context_);
    glXDestroyPbuffer(display_, surface_);
  }
  bool make_current() override { return glXMakeContextCurrent(display_, surface_, surface_, context_) == True; }
  void release_current() override { glXMakeContextCurrent(display_, None, None, nullptr); }
  const char* kind() const override { return "GLX"; }

 private:
  Display* display_;
  GLXPbuffer surface_;
  GLXContext context_;
};

std::unique_ptr<gl_side_context> make_glx_side_context(GLXContext host, std::string& why) {
  Display* display = glXGetCurrentDisplay();
  if (display == nullptr) {
    why = "the host's GLX context has no display";
    return nullptr;
  }
  int config_id = 0;
  int screen = 0;
  glXQueryContext(display, host, GLX_FBCONFIG_ID, &config_id);
  glXQueryContext(display, host, GLX_SCREEN, &screen);
  // Matching by id brings back the host's own configuration, so that the new context is compatible
  // with the host's for sharing.
  const int wanted[] = {GLX_FBCONFIG_ID, config_id, None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, screen, wanted, &count);
  if (configs == nullptr || count == 0) {
    why = "the host's GLX frame-buffer configuration cannot be found";
    return nullptr;
  }
  const GLXFBConfig config = configs[0];
  using x_free = int (*)(void*);
  constexpr const char* x11_libraries[] = {"libX11.so.6", "libX11.so", nullptr};
  // XFree releases only the array; the handle copied into `config` stays valid for the calls
  // below.
  if (auto free_list = reinterpret_cast<x_free>(loaded_function(x11_libraries, "XFree"))) free_list(configs);
  const int attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 4, GLX_CONTEXT_MINOR_VERSION_ARB, 5,
                            GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
  const GLXContext context = glXCreateContextAttribsARB(display, config, host, True, attributes);
  if (context == nullptr) {
    why = "glXCreateContextAttribsARB sharing the host's context failed";
    return nullptr;
  }
  // A 1x1 pbuffer to be current on: GLX makes no context current without a drawable everywhere.
  const int size[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
  const GLXPbuffer surface = glXCreatePbuffer(display, config, size);
  if (surface == 0) {
    // No object owns the context yet, so this path destroys it by hand.
    glXDestroyContext(display, context);
    why = "no GLX pbuffer for the side context";
    return nullptr;
  }
  return std::make_unique<glx_side_context>(display, surface, context);
}

}  // namespace

void* current_host_context() {
  // EGL is asked first, as in make_side_context, so both mean the same host context.
  if (const EGLContext egl = current_egl_context(); egl != EGL_NO_CONTEXT) return egl;
  return current_glx_context();
}

std::unique_ptr<gl_side_context> make_side_context(std::string& why) {
  if (gl_faults().no_completion_context.load()) {
    why = "switched off by the test bundle";
    return nullptr;
  }
  // The first kind with a current context decides; when its maker fails, the other kind is not
  // tried.
  if (const EGLContext egl = current_egl_context(); egl != EGL_NO_CONTEXT) return make_egl_side_context(egl, why);
  if (const GLXContext glx = current_glx_context(); glx != nullptr) return make_glx_side_context(glx, why);
  why = "no EGL or GLX context is current on the render thread";
  return nullptr;
}
