#pragma once
// The test host's OpenGL mode: what a GPU host does for an effect that renders on OpenGL. Contexts come
// from one EGL display on the surfaceless platform (llvmpipe without a GPU), one per render thread, all
// in one share group, made when a thread first renders and current on it from then on. The effect is
// told with kOfxActionOpenGLContextAttached the first time it renders with a context, and with
// kOfxActionOpenGLContextDetached when the thread gives its context up (instance::detach_opengl).
//
// Each clip image of a render becomes an RGBA32F texture of the thread's context (clipLoadTexture),
// holding the image's pixels when they are RGBA float (zeros otherwise) with row 0 the image's bottom
// row; the Output's texture starts with the output image's pixels and is bound, through a framebuffer,
// as the colour buffer. After the render the Output texture is read back into the output image and
// every texture of the render is deleted, whether the effect gave it back (clipFreeTexture) or not;
// those it did not are counted.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OFX/api/ofx_core.h"
#include "OFX/api/ofx_gpu_render.h"

namespace kavo::system {
class gl_context_provider;
struct gl_context;
}  // namespace kavo::system

namespace kavo::ofx_host {

struct host_clip;
struct host_effect;
class host_image;
struct render_request;

class gl_host {
 public:
  // Null with the reason in `error` when EGL or OpenGL 4.5 is not available.
  static std::shared_ptr<gl_host> create(std::string& error);
  ~gl_host();
  gl_host(const gl_host&) = delete;
  gl_host& operator=(const gl_host&) = delete;

  // Makes the calling thread's context current (made on its first call); false when none can be made.
  // `first_for` is true when `effect` has not rendered with this context yet (send the attach action).
  bool bind_thread_context(host_effect* effect, bool& first_for);
  // Forgets that `effect` rendered with the calling thread's context (false when it had not); the context
  // goes (released and destroyed) when no effect is left on it.
  bool drop_thread_effect(host_effect* effect);
  bool thread_has_effect(host_effect* effect) const;

  // The suite's work, on the render's thread.
  OfxStatus load_texture(const host_clip& clip, host_image& image, bool output, OfxPropertySetHandle* handle);
  OfxStatus free_texture(OfxPropertySetHandle handle);
  // After a render: reads the Output texture back into `output` (RGBA float images only) and deletes
  // every texture and framebuffer of the render.
  void end_render(host_image* output);

  size_t textures_not_freed() const;
  size_t contexts() const;

 private:
  gl_host();
  void forget_context(kavo::system::gl_context* context);

  std::unique_ptr<kavo::system::gl_context_provider> provider_;
  const uint64_t serial_;  // tells a thread's context of this host from one of an earlier host
  mutable std::mutex lock_;  // over the count and the contexts
  size_t not_freed_ = 0;
  // Every context made and not yet destroyed, also those of threads that ended without detaching.
  std::vector<kavo::system::gl_context*> contexts_;
};

const OfxImageEffectOpenGLRenderSuiteV1* opengl_render_suite();

}  // namespace kavo::ofx_host
