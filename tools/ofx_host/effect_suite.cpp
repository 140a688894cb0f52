// The image effect suite of the test host.
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "tools/ofx_host/cl_host.h"
#include "tools/ofx_host/host_objects.h"

namespace kavo::ofx_host {
namespace {

// A handle is the object's own address, cast. Nothing is checked here, so the suite functions test
// for null first.
host_effect* effect_of(OfxImageEffectHandle handle) { return reinterpret_cast<host_effect*>(handle); }
host_clip* clip_of(OfxImageClipHandle handle) { return reinterpret_cast<host_clip*>(handle); }

OfxStatus get_property_set(OfxImageEffectHandle effect, OfxPropertySetHandle* props) {
  if (effect == nullptr || props == nullptr) return kOfxStatErrBadHandle;
  *props = effect_of(effect)->props.handle();
  return kOfxStatOK;
}

// The handle points at the effect's own params member, so it lasts no longer than the effect.
OfxStatus get_param_set(OfxImageEffectHandle effect, OfxParamSetHandle* params) {
  if (effect == nullptr || params == nullptr) return kOfxStatErrBadHandle;
  *params = reinterpret_cast<OfxParamSetHandle>(&effect_of(effect)->params);
  return kOfxStatOK;
}

// Clips are defined on descriptors only; an instance is refused. Defining a name twice gives the
// properties of the clip already there, so names stay unique within the effect.
OfxStatus clip_define(OfxImageEffectHandle effect, const char* name, OfxPropertySetHandle* props) {
  if (effect == nullptr || name == nullptr) return kOfxStatErrBadHandle;
  host_effect* e = effect_of(effect);
  if (e->is_instance) return kOfxStatErrBadHandle;
  host_clip* clip = e->find_clip(name);
  if (clip == nullptr) {
    e->clips.push_back(std::make_unique<host_clip>(e, name));
    // The list holds clips by pointer, so handles given out earlier stay valid when it grows.
    clip = e->clips.back().get();
    clip->props.define(kOfxPropType, kOfxTypeClip);
  }
  if (props != nullptr) *props = clip->props.handle();
  return kOfxStatOK;
}

// A name that was not defined is reported as unknown, apart from the bad handle status for null
// arguments.
OfxStatus clip_get_handle(OfxImageEffectHandle effect, const char* name, OfxImageClipHandle* clip,
                          OfxPropertySetHandle* props) {
  if (effect == nullptr || name == nullptr || clip == nullptr) return kOfxStatErrBadHandle;
  host_clip* found = effect_of(effect)->find_clip(name);
  if (found == nullptr) return kOfxStatErrUnknown;
  *clip = reinterpret_cast<OfxImageClipHandle>(found);
  if (props != nullptr) *props = found->props.handle();
  return kOfxStatOK;
}

OfxStatus clip_get_property_set(OfxImageClipHandle clip, OfxPropertySetHandle* props) {
  if (clip == nullptr || props == nullptr) return kOfxStatErrBadHandle;
  *props = clip_of(clip)->props.handle();
  return kOfxStatOK;
}

// Lent images of every host in the process: the release call gets only the image's handle.
struct lent_images {
  // Guards `images`, since renders on several threads lend and release at once.
  std::mutex lock;
  std::set<property_set*> images;
};

// Made on first use, once for the process; the language makes that initialisation thread safe.
lent_images& lent() {
  static lent_images registry;
  return registry;
}

// Maps a clip to its image in the request by name. Null means no image: a clip that is neither
// Output nor Source, or an output the request withholds. The region query uses it too, so a
// withheld output has no region either.
host_image* image_for(const host_clip& clip, const render_request& request) {
  if (clip.name == kOfxImageEffectOutputClipName) return request.withhold_output ? nullptr : request.output;
  if (clip.name == kOfxImageEffectSimpleSourceClipName) return request.source;
  return nullptr;
}

// Lends an image as a new property set which the effect must give back through clip_release_image.
// Time and region are ignored: the whole image of the current request is described, whatever part
// was asked for.
OfxStatus clip_get_image(OfxImageClipHandle clip, OfxTime, const OfxRectD*, OfxPropertySetHandle* image) {
  if (clip == nullptr || image == nullptr) return kOfxStatErrBadHandle;
  const render_context& render = current_render();
  host_clip* c = clip_of(clip);
  // Images exist only on the thread of a render of this instance.
  if (render.request == nullptr || render.effect != c->effect) return kOfxStatFailed;
  host_image* source = image_for(*c, *render.request);
  if (source == nullptr) return kOfxStatFailed;
  host_state* host = c->effect->host;
  auto props = std::make_unique<property_set>(image_properties(), host->extensions, host);
  const OfxRectI b = source->bounds();
  props->define(kOfxImageEffectPropPixelDepth, source->layout().depth);
  props->define(kOfxImageEffectPropComponents, source->layout().components);
  props->define(kOfxImageEffectPropPreMultiplication, kOfxImageUnPreMultiplied);
  props->define(kOfxImageEffectPropRenderScale, std::vector<double>{1.0, 1.0});
  props->define(kOfxImagePropPixelAspectRatio, 1.0);
  void* data = source->data();
  // The OpenCL mode's images are the host's cl_mem buffers (the standard's buffer mode).
  if (render.request->opencl && c->effect->host->cl) {
    // Replaces the memory pointer with the buffer. On failure the property set is not yet
    // registered, and its unique_ptr frees it.
    const OfxStatus lent = c->effect->host->cl->image_buffer(*source, &data);
    if (lent != kOfxStatOK) return lent;
  }
  props->define(kOfxImagePropData, data);
  props->define(kOfxImagePropBounds, std::vector<int>{b.x1, b.y1, b.x2, b.y2});
  props->define(kOfxImagePropRegionOfDefinition, std::vector<int>{b.x1, b.y1, b.x2, b.y2});
  // The sign is kept: an image stored top row first reports negative row bytes.
  props->define(kOfxImagePropRowBytes, static_cast<int>(source->row_bytes()));
  props->define(kOfxImagePropField, source->field);
  props->define(kOfxImagePropUniqueIdentifier, c->name);
  *image = props->handle();
  std::lock_guard guard(lent().lock);
  // Ownership passes to the registry here; from now on the set is deleted by clip_release_image.
  lent().images.insert(props.release());
  return kOfxStatOK;
}

OfxStatus clip_release_image(OfxPropertySetHandle image) {
  if (image == nullptr) return kOfxStatErrBadHandle;
  property_set* props = property_set::from(image);
  std::lock_guard guard(lent().lock);
  // The erase comes before the delete and decides whether it happens: a second release of the same
  // handle finds nothing in the set and returns a bad handle status.
  if (lent().images.erase(props) == 0) return kOfxStatErrBadHandle;
  delete props;
  return kOfxStatOK;
}

// Gives the image's pixel bounds as doubles. Outside a render there is no request, so the call
// fails.
OfxStatus clip_get_region_of_definition(OfxImageClipHandle clip, OfxTime, OfxRectD* bounds) {
  if (clip == nullptr || bounds == nullptr) return kOfxStatErrBadHandle;
  const render_context& render = current_render();
  host_clip* c = clip_of(clip);
  host_image* source = render.request != nullptr ? image_for(*c, *render.request) : nullptr;
  if (source == nullptr) return kOfxStatFailed;
  const OfxRectI b = source->bounds();
  *bounds = OfxRectD{double(b.x1), double(b.y1), double(b.x2), double(b.y2)};
  return kOfxStatOK;
}

// Asks the effect's hook on each call, so the answer can change in the middle of a render. Without
// a hook the render is not aborted.
int abort_render(OfxImageEffectHandle effect) {
  if (effect == nullptr) return 0;
  const auto& hook = effect_of(effect)->abort_hook;
  return hook && hook() ? 1 : 0;
}

// What an image memory handle points at: a malloc block and the number of locks held on it.
struct image_memory {
  void* data;
  int locks;
};

OfxStatus image_memory_alloc(OfxImageEffectHandle, size_t bytes, OfxImageMemoryHandle* memory) {
  if (memory == nullptr) return kOfxStatErrBadHandle;
  // malloc may return null for zero bytes, which would look like exhausted memory, so an empty
  // request takes one byte.
  void* data = std::malloc(bytes == 0 ? 1 : bytes);
  if (data == nullptr) return kOfxStatErrMemory;
  *memory = reinterpret_cast<OfxImageMemoryHandle>(new image_memory{data, 0});
  return kOfxStatOK;
}

OfxStatus image_memory_free(OfxImageMemoryHandle memory) {
  if (memory == nullptr) return kOfxStatErrBadHandle;
  auto* m = reinterpret_cast<image_memory*>(memory);
  std::free(m->data);
  delete m;
  return kOfxStatOK;
}

// Locking only counts. The block does not move, so each lock gives the same pointer.
OfxStatus image_memory_lock(OfxImageMemoryHandle memory, void** data) {
  if (memory == nullptr || data == nullptr) return kOfxStatErrBadHandle;
  auto* m = reinterpret_cast<image_memory*>(memory);
  ++m->locks;
  *data = m->data;
  return kOfxStatOK;
}

OfxStatus image_memory_unlock(OfxImageMemoryHandle memory) {
  if (memory == nullptr) return kOfxStatErrBadHandle;
  auto* m = reinterpret_cast<image_memory*>(memory);
  // The count stops at 0: an unlock without a lock changes nothing and still succeeds.
  if (m->locks > 0) --m->locks;
  return kOfxStatOK;
}

// Initialised by position, so the order must follow the members of OfxImageEffectSuiteV1.
const OfxImageEffectSuiteV1 image_effect_table = {
    get_property_set,      get_param_set,      clip_define,        clip_get_handle,
    clip_get_property_set, clip_get_image,     clip_release_image, clip_get_region_of_definition,
    abort_render,          image_memory_alloc, image_memory_free,  image_memory_lock,
    image_memory_unlock};

}  // namespace

const OfxImageEffectSuiteV1* image_effect_suite() { return &image_effect_table; }

// Counts the images not yet released that were lent for `host`. The registry is shared, so with
// two out for one host and one for another, the first gets 2.
size_t lent_image_count(const host_state* host) {
  std::lock_guard guard(lent().lock);
  size_t count = 0;
  for (const property_set* image : lent().images) count += image->owner() == host ? 1 : 0;
  return count;
}

}  // namespace kavo::ofx_host
