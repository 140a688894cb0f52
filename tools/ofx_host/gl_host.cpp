/*
 * Lends clip images to an effect as OpenGL textures and brings the rendered Output back into host
 * memory. Thread-local state holds a thread's context, the effects that used it and the textures
 * of its current render, marked with the serial of the host that made it. bind_thread_context must
 * come first; loading and freeing then happen on that same thread, and end_render reads back and
 * deletes. A registry shared by the process leads from a texture handle to its host.
 * drop_thread_effect gives up the context with its last effect.
 */
#include "tools/ofx_host/gl_host.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "system/backends/egl_context_provider.h"
#include "tools/ofx_host/host_objects.h"

namespace kavo::ofx_host {
namespace {

// One texture lent to the effect during the render on this thread.
struct lent_texture {
  // The handle given to the effect is for this set. It is held by pointer so that its address
  // survives moves of the struct within the vector.
  std::unique_ptr<property_set> props;
  GLuint texture = 0;
  GLuint framebuffer = 0;  // the Output's, bound as the colour buffer
  // Giving a texture back only sets this mark. The GL texture lives until end_render, which still
  // has to read the Output.
  bool freed = false;
};

// The calling thread's context and what rendered with it; the render's textures.
struct thread_gl {
  // 0 means no host, as serials start at 1.
  uint64_t owner = 0;  // the serial of the host that made the context
  kavo::system::gl_context* context = nullptr;
  std::set<host_effect*> effects;
  std::vector<lent_texture> textures;
};

// Each thread sees only its own state, so its fields need no lock.
thread_gl& this_thread_gl() {
  thread_local thread_gl state;
  return state;
}

// Texture handles of every host: clipFreeTexture gets only the handle.
struct lent_texture_handles {
  std::mutex lock;
  std::map<property_set*, gl_host*> handles;
};

lent_texture_handles& lent_texture_registry() {
  static lent_texture_handles registry;
  return registry;
}

// Copies the pixels into the texture, bottom row first. Other formats return at once and leave the
// zeros load_texture wrote.
void upload_rows(GLuint texture, const host_image& image) {
  const image_layout& layout = image.layout();
  if (layout.depth != kOfxBitDepthFloat || layout.components != kOfxImageComponentRGBA) return;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Goes row by row because rows may be padded or run backwards in memory. With y1 = 10, image row
  // 10 becomes texture row 0.
  for (int row = 0; row < layout.height; ++row)
    glTextureSubImage2D(texture, 0, 0, row, layout.width, 1, GL_RGBA, GL_FLOAT, image.row(layout.y1 + row));
}

// Time, format and region are ignored: the whole image is lent. It fails outside an OpenGL render
// of this clip's own instance.
OfxStatus clip_load_texture(OfxImageClipHandle clip, OfxTime, const char*, const OfxRectD*, OfxPropertySetHandle* handle) {
  if (clip == nullptr || handle == nullptr) return kOfxStatErrBadHandle;
  const render_context& render = current_render();
  auto* c = reinterpret_cast<host_clip*>(clip);
  if (render.request == nullptr || render.effect != c->effect || !render.request->opengl) return kOfxStatFailed;
  host_image* image = nullptr;
  const bool output = c->name == kOfxImageEffectOutputClipName;
  if (output)
    image = render.request->withhold_output ? nullptr : render.request->output;
  else if (c->name == kOfxImageEffectSimpleSourceClipName)
    image = render.request->source;
  gl_host* gl = c->effect->host->gl.get();
  if (image == nullptr || gl == nullptr) return kOfxStatFailed;
  return gl->load_texture(*c, *image, output, handle);
}

OfxStatus clip_free_texture(OfxPropertySetHandle handle) {
  if (handle == nullptr) return kOfxStatErrBadHandle;
  gl_host* owner = nullptr;
  {
    // The lock covers only the lookup and is dropped before the host is called. Erasing the entry
    // makes a second free of the same handle fail here.
    std::lock_guard guard(lent_texture_registry().lock);
    auto found = lent_texture_registry().handles.find(property_set::from(handle));
    if (found == lent_texture_registry().handles.end()) return kOfxStatErrBadHandle;
    owner = found->second;
    lent_texture_registry().handles.erase(found);
  }
  return owner->free_texture(handle);
}

// Nothing to flush: textures are not kept from one render to the next.
OfxStatus flush_gl_resources() { return kOfxStatOK; }

std::atomic<uint64_t> g_next_gl_host{1};

const OfxImageEffectOpenGLRenderSuiteV1 opengl_render_table = {clip_load_texture, clip_free_texture, flush_gl_resources};

}  // namespace

const OfxImageEffectOpenGLRenderSuiteV1* opengl_render_suite() { return &opengl_render_table; }

std::shared_ptr<gl_host> gl_host::create(std::string& error) {
  // make_shared cannot reach the private constructor.
  std::shared_ptr<gl_host> created(new gl_host());
  created->provider_ = kavo::system::create_egl_context_provider();
  if (!created->provider_) {
    error = "no EGL surfaceless display with OpenGL 4.5 (Mesa's llvmpipe serves one)";
    return nullptr;
  }
  return created;
}

gl_host::gl_host() : serial_(g_next_gl_host.fetch_add(1)) {}

gl_host::~gl_host() {
  thread_gl& mine = this_thread_gl();
  // Only the calling thread's state can be reset here. Its context is unbound first, since EGL
  // puts off destroying one that is still current; the loop below then destroys it with the rest.
  if (mine.owner == serial_) {
    provider_->make_current(nullptr);
    mine = thread_gl{};
  }
  // Contexts of render threads that ended without giving theirs up are current nowhere now.
  for (kavo::system::gl_context* context : contexts_) provider_->destroy_context(context);
}

// Only takes the context off the list; destroying it is left to the caller.
void gl_host::forget_context(kavo::system::gl_context* context) {
  std::lock_guard guard(lock_);
  std::erase(contexts_, context);
}

bool gl_host::bind_thread_context(host_effect* effect, bool& first_for) {
  thread_gl& mine = this_thread_gl();
  // EGL binds its client API per thread, and a thread starts on OpenGL ES.
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return false;
  // True for a new thread and for one whose state belongs to another host. The state starts
  // afresh, with no effects, so each effect counts as first again on the new context.
  if (mine.owner != serial_ || mine.context == nullptr) {
    mine = thread_gl{};
    mine.context = provider_->create_shared_context("ofx host render thread");
    if (mine.context == nullptr) return false;
    // Set only once the context exists: after a failure the owner stays 0 and the other methods
    // see a thread without a context.
    mine.owner = serial_;
    std::lock_guard guard(lock_);
    contexts_.push_back(mine.context);
  }
  if (!provider_->make_current(mine.context)) return false;
  // insert reports whether the effect was new: two calls in a row with one effect give true, then
  // false.
  first_for = mine.effects.insert(effect).second;
  return true;
}

bool gl_host::thread_has_effect(host_effect* effect) const {
  const thread_gl& mine = this_thread_gl();
  return mine.owner == serial_ && mine.effects.count(effect) != 0;
}

bool gl_host::drop_thread_effect(host_effect* effect) {
  thread_gl& mine = this_thread_gl();
  if (mine.owner != serial_ || mine.effects.erase(effect) == 0) return false;
  if (mine.effects.empty()) {
    provider_->make_current(nullptr);
    // Taken off the list before it is destroyed, or the destructor would destroy it a second time.
    forget_context(mine.context);
    provider_->destroy_context(mine.context);
    mine = thread_gl{};
  }
  return true;
}

// Needs a context bound by bind_thread_context on this thread, and an image that is not empty. The
// texture stays in the thread's list until end_render.
OfxStatus gl_host::load_texture(const host_clip& clip, host_image& image, bool output, OfxPropertySetHandle* handle) {
  thread_gl& mine = this_thread_gl();
  if (mine.owner != serial_ || mine.context == nullptr) return kOfxStatFailed;
  const image_layout& layout = image.layout();
  if (layout.width <= 0 || layout.height <= 0) return kOfxStatFailed;
  lent_texture lent;
  glCreateTextures(GL_TEXTURE_2D, 1, &lent.texture);
  glTextureStorage2D(lent.texture, 1, GL_RGBA32F, layout.width, layout.height);
  // New texture storage has undefined contents, so it is cleared first. The cast makes the product
  // size_t: 1920 x 1080 x 4 is 8294400 floats.
  const std::vector<float> zeros(static_cast<size_t>(layout.width) * layout.height * 4, 0.0f);
  glTextureSubImage2D(lent.texture, 0, 0, 0, layout.width, layout.height, GL_RGBA, GL_FLOAT, zeros.data());
  upload_rows(lent.texture, image);
  if (output) {
    // Only the Output gets a framebuffer, so a nonzero name is also how end_render knows it.
    glCreateFramebuffers(1, &lent.framebuffer);
    glNamedFramebufferTexture(lent.framebuffer, GL_COLOR_ATTACHMENT0, lent.texture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, lent.framebuffer);
  }
  host_state* host = clip.effect->host;
  lent.props = std::make_unique<property_set>(texture_properties(), host->extensions, host);
  property_set& p = *lent.props;
  const OfxRectI b = image.bounds();
  p.define(kOfxImageEffectPropOpenGLTextureIndex, static_cast<int>(lent.texture));
  p.define(kOfxImageEffectPropOpenGLTextureTarget, static_cast<int>(GL_TEXTURE_2D));
  p.define(kOfxImageEffectPropPixelDepth, layout.depth);
  p.define(kOfxImageEffectPropComponents, layout.components);
  p.define(kOfxImageEffectPropPreMultiplication, kOfxImageUnPreMultiplied);
  p.define(kOfxImageEffectPropRenderScale, std::vector<double>{1.0, 1.0});
  p.define(kOfxImagePropPixelAspectRatio, 1.0);
  p.define(kOfxImagePropBounds, std::vector<int>{b.x1, b.y1, b.x2, b.y2});
  p.define(kOfxImagePropRegionOfDefinition, std::vector<int>{b.x1, b.y1, b.x2, b.y2});
  p.define(kOfxImagePropRowBytes, static_cast<int>(image.row_bytes()));
  p.define(kOfxImagePropField, image.field);
  p.define(kOfxImagePropUniqueIdentifier, clip.name);
  *handle = p.handle();
  {
    std::lock_guard guard(lent_texture_registry().lock);
    // `p` lives on the heap, so this key stays right after `lent` is moved into the list below.
    lent_texture_registry().handles[&p] = this;
  }
  mine.textures.push_back(std::move(lent));
  return kOfxStatOK;
}

// Searches only this thread's textures, and skips those already given back.
OfxStatus gl_host::free_texture(OfxPropertySetHandle handle) {
  thread_gl& mine = this_thread_gl();
  for (lent_texture& lent : mine.textures) {
    if (lent.props.get() != property_set::from(handle) || lent.freed) continue;
    lent.freed = true;
    return kOfxStatOK;
  }
  return kOfxStatErrBadHandle;  // another thread's texture: a fault of the effect
}

// Must run on the render's thread, with its context still current. A null `output` skips the
// read-back, but the textures are deleted all the same.
void gl_host::end_render(host_image* output) {
  thread_gl& mine = this_thread_gl();
  if (mine.owner != serial_) return;
  size_t not_freed = 0;
  for (lent_texture& lent : mine.textures) {
    if (lent.framebuffer != 0 && output != nullptr && output->layout().depth == kOfxBitDepthFloat &&
        output->layout().components == kOfxImageComponentRGBA) {
      const image_layout& layout = output->layout();
      std::vector<float> pixels(static_cast<size_t>(layout.width) * layout.height * 4);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      // Reads the texture as tightly packed rows; the loop then places each by the image's own row
      // step, so padding and reversed rows come out right.
      glGetTextureImage(lent.texture, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(pixels.size() * sizeof(float)),
                        pixels.data());
      const size_t row_bytes = static_cast<size_t>(layout.width) * 4 * sizeof(float);
      for (int row = 0; row < layout.height; ++row)
        std::memcpy(output->row(layout.y1 + row), pixels.data() + static_cast<size_t>(row) * layout.width * 4,
                    row_bytes);
    }
    if (lent.framebuffer != 0) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &lent.framebuffer);
    }
    glDeleteTextures(1, &lent.texture);
    // Textures given back left the registry in clip_free_texture. The others must leave it before
    // the clear below destroys their property sets, or it would keep dangling keys.
    if (!lent.freed) {
      ++not_freed;
      std::lock_guard guard(lent_texture_registry().lock);
      lent_texture_registry().handles.erase(lent.props.get());
    }
  }
  mine.textures.clear();
  // Added once under the lock, as several render threads may finish together.
  std::lock_guard guard(lock_);
  not_freed_ += not_freed;
}

size_t gl_host::textures_not_freed() const {
  std::lock_guard guard(lock_);
  return not_freed_;
}

size_t gl_host::contexts() const {
  std::lock_guard guard(lock_);
  return contexts_.size();
}

}  // namespace kavo::ofx_host
