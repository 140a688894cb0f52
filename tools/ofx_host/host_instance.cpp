/*
 * Drives one plug-in effect from the host's side: it copies a descriptor's clips and parameters
 * into live objects and sends the plug-in OpenFX actions with their argument sets. A render first
 * describes its images on the clips, then builds the arguments, attaches an OpenGL context where
 * one is due, and publishes the request through current_render() while the render action runs.
 * Parameter edits store the value under the parameter's lock before the change is reported.
 */
#include <utility>

#include "OFX/api/ofx_gpu_render.h"
#include "OFX/api/ofx_host_extensions.h"
#include "OFX/api/ofx_image_effect.h"
#include "tools/ofx_host/ofx_host.h"

namespace kavo::ofx_host {
namespace {

// Handles the host gives for GPU queues it does not have: never dereferenced by a plug-in that
// refuses the GPU path, and recognisable in a crash.
int s_fake_queue;

// Puts the former context back on leaving, so a render nested in another on the same thread leaves
// the outer one intact. Only pointers are stored: effect and request must outlive the scope.
struct render_scope {
  render_context saved;
  render_scope(host_effect* effect, const render_request* request) : saved(current_render()) {
    current_render() = render_context{effect, request};
  }
  ~render_scope() { current_render() = saved; }
};

}  // namespace

// Builds the host's side only and sends no action. The handle the plug-in gets is the address of
// effect_, so an instance must stay where it was built.
instance::instance(host& owner, const host_effect& descriptor, const std::string& context)
    : host_(owner), effect_(owner.state_.get(), true) {
  // The project, clip and image properties a 1920x1080, 25 fps, float RGBA timeline gives are the
  // tables' defaults; a render's clips take its images' depth and components.
  effect_.props.define(kOfxImageEffectPropContext, context);
  // The handle the plug-in was described through, the same for every instance.
  void* described = owner.descriptor_ ? static_cast<void*>(owner.descriptor_->handle()) : nullptr;
  effect_.props.define(kOfxImageEffectPropPluginHandle, described);
  for (const auto& clip : descriptor.clips) {
    auto copy = std::make_unique<host_clip>(&effect_, clip->name);
    copy->props.copy_from(clip->props);
    effect_.clips.push_back(std::move(copy));
  }
  for (const auto& param : descriptor.params.params) {
    const property_schema* schema = param_instance_properties(param->type);
    if (schema == nullptr) continue;  // the descriptor refused its type
    auto copy = std::make_unique<host_param>(&effect_, param->name, param->type, *schema, effect_.host->extensions);
    copy->props.copy_from(param->props);
    // The live value is kept outside the property set, so it has to be seeded from the default
    // here.
    copy->int_value = param->props.get_int(kOfxParamPropDefault);
    effect_.params.params.push_back(std::move(copy));
  }
}

instance::~instance() { destroy(); }

OfxStatus instance::destroy() {
  if (destroyed_) return kOfxStatOK;
  // Must come before destroyed_ is set, since detach_opengl returns at once on a destroyed
  // instance.
  detach_opengl();
  destroyed_ = true;
  return host_.call(kOfxActionDestroyInstance, effect_.handle(), nullptr, nullptr);
}

// Clip properties persist between renders, so the flags are written in both states. Without an
// output image the Output clip keeps its former values, and an unconnected Source its former depth
// and components. A float output with output_clip_depth set to byte announces a byte clip over a
// float image.
void instance::prepare_clips(const render_request& request) {
  if (host_clip* output = effect_.find_clip(kOfxImageEffectOutputClipName); output != nullptr && request.output) {
    const std::string depth =
        request.output_clip_depth.empty() ? request.output->layout().depth : request.output_clip_depth;
    output->props.define(kOfxImageEffectPropPixelDepth, depth);
    output->props.define(kOfxImageEffectPropComponents, request.output->layout().components);
    output->props.define(kOfxImageClipPropThumbnail, request.thumbnail ? 1 : 0);
  }
  if (host_clip* source = effect_.find_clip(kOfxImageEffectSimpleSourceClipName); source != nullptr) {
    source->props.define(kOfxImageClipPropConnected, request.source != nullptr ? 1 : 0);
    if (request.source != nullptr) {
      source->props.define(kOfxImageEffectPropPixelDepth, request.source->layout().depth);
      source->props.define(kOfxImageEffectPropComponents, request.source->layout().components);
    }
    source->props.define(kOfxImageClipPropThumbnail, request.thumbnail ? 1 : 0);
  }
}

OfxStatus instance::render(const render_request& request) {
  prepare_clips(request);
  // The window is the requested one, else the output's bounds, else the empty 0, 0, 0, 0.
  OfxRectI window{0, 0, 0, 0};
  if (request.window)
    window = *request.window;
  else if (request.output != nullptr)
    window = request.output->bounds();
  property_set in;
  in.define(kOfxPropTime, request.time);
  in.define(kOfxImageEffectPropFieldToRender, request.field);
  in.define(kOfxImageEffectPropRenderWindow, std::vector<int>{window.x1, window.y1, window.x2, window.y2});
  in.define(kOfxImageEffectPropRenderScale, std::vector<double>{1.0, 1.0});
  in.define(kOfxImageEffectPropSequentialRenderStatus, 0);
  in.define(kOfxImageEffectPropInteractiveRenderStatus, 0);
  in.define(kOfxImageEffectPropRenderQualityDraft, 0);
  // The GPU render extensions' arguments, in a host that offers them; the eye, in a host that tells it.
  const unsigned offered = effect_.host->extensions;
  if (offered & opengl_render) in.define(kOfxImageEffectPropOpenGLEnabled, request.opengl ? 1 : 0);
  // Outside the OpenCL mode an OpenCL render gets a queue handle no plug-in may use, as a faulty host's.
  cl_host* cl = request.opencl ? host_.cl() : nullptr;
  // Stays null when the render is not OpenCL. With a cl_host it is the request's queue, which may
  // itself be null, or else the in-order queue.
  void* queue = nullptr;
  if (cl != nullptr)
    queue = request.opencl_queue ? *request.opencl_queue : cl->in_order_queue();
  else if (request.opencl)
    queue = static_cast<void*>(&s_fake_queue);
  if (offered & opencl_render) {
    in.define(kOfxImageEffectPropOpenCLEnabled, request.opencl ? 1 : 0);
    in.define(kOfxImageEffectPropOpenCLCommandQueue, queue);
  }
  if (offered & cuda_render) {
    in.define(kOfxImageEffectPropCudaEnabled, request.cuda ? 1 : 0);
    in.define(kOfxImageEffectPropCudaStream, request.cuda ? static_cast<void*>(&s_fake_queue) : nullptr);
  }
  if (offered & metal_render) {
    in.define("OfxImageEffectPropMetalEnabled", 0);  // never: the host announces it but has no such device
    in.define("OfxImageEffectPropMetalCommandQueue", static_cast<void*>(nullptr));
  }
  if (request.eye && (offered & eye_to_render)) in.define(kOfxImageEffectPropEyeToRender, *request.eye);
  // Outside the OpenGL mode an OpenGL render goes to the effect as a faulty host would send it.
  gl_host* gl = request.opengl ? host_.gl() : nullptr;
  if (gl != nullptr) {
    // When `first` comes back true the plug-in must hear of the context before it renders; any
    // reply but OK or the default ends the render here, with no render action sent.
    bool first = false;
    if (!gl->bind_thread_context(&effect_, first)) return kOfxStatErrMissingHostFeature;
    if (first) {
      const OfxStatus attached = host_.call(kOfxActionOpenGLContextAttached, effect_.handle(), nullptr, nullptr);
      if (attached != kOfxStatOK && attached != kOfxStatReplyDefault) return attached;
    }
  }
  // Opened after the attach action, which therefore does not see this request as the current
  // render.
  render_scope scope(&effect_, &request);
  const OfxStatus status = host_.call(kOfxImageEffectActionRender, effect_.handle(), in.handle(), nullptr);
  // Both calls are made whatever status the plug-in returned.
  if (gl != nullptr) gl->end_render(request.output);
  if (cl != nullptr) cl->end_render(queue, request.output, request.opencl_finish);
  return status;
}

// The context is bound before the action because a plug-in can free its OpenGL objects only while
// their context is current. The effect is dropped afterwards whatever the action returned.
OfxStatus instance::detach_opengl() {
  gl_host* gl = host_.gl();
  if (gl == nullptr || destroyed_ || !gl->thread_has_effect(&effect_)) return kOfxStatOK;
  bool first = false;
  gl->bind_thread_context(&effect_, first);
  const OfxStatus status = host_.call(kOfxActionOpenGLContextDetached, effect_.handle(), nullptr, nullptr);
  gl->drop_thread_effect(&effect_);
  return status;
}

// The begin and end actions share one argument set. End is sent even when the change itself fails,
// and only the middle action's status is returned.
OfxStatus instance::changed(const std::string& name, const char* reason, double time) {
  property_set begin;
  begin.define(kOfxPropChangeReason, reason);
  property_set in;
  in.define(kOfxPropType, kOfxTypeParameter);
  in.define(kOfxPropName, name);
  in.define(kOfxPropChangeReason, reason);
  in.define(kOfxPropTime, time);
  in.define(kOfxImageEffectPropRenderScale, std::vector<double>{1.0, 1.0});
  host_.call(kOfxActionBeginInstanceChanged, effect_.handle(), begin.handle(), nullptr);
  const OfxStatus status = host_.call(kOfxActionInstanceChanged, effect_.handle(), in.handle(), nullptr);
  host_.call(kOfxActionEndInstanceChanged, effect_.handle(), begin.handle(), nullptr);
  return status;
}

OfxStatus instance::set_choice(const std::string& name, int value, const char* reason, double time) {
  host_param* param = effect_.params.find(name);
  if (param == nullptr) return kOfxStatErrUnknown;
  {
    std::lock_guard guard(param->lock);
    param->int_value = value;
    // int_at ignores int_value while keys exist: with a key of 2 at time 0, storing 5 alone would
    // still read as 2.
    param->int_keys.clear();
  }
  // Outside the guard's scope, because the lock is not recursive and reading the value back during
  // the action needs it.
  return changed(name, reason, time);
}

OfxStatus instance::set_boolean(const std::string& name, bool value, const char* reason, double time) {
  return set_choice(name, value ? 1 : 0, reason, time);
}

OfxStatus instance::press(const std::string& name, const char* reason, double time) {
  if (effect_.params.find(name) == nullptr) return kOfxStatErrUnknown;
  return changed(name, reason, time);
}

// Sends no change action and ignores an unknown name. An empty map ends the animation, so
// int_value applies again.
void instance::set_keys(const std::string& name, const std::map<double, int>& keys) {
  if (host_param* param = effect_.params.find(name)) {
    std::lock_guard guard(param->lock);
    param->int_keys = keys;
  }
}

void instance::set_timeline_time(double time) { effect_.params.current_time = time; }

// Reads at the timeline's current time; an unknown name gives 0, just like a stored 0.
int instance::value(const std::string& name) const {
  host_param* param = effect_.params.find(name);
  if (param == nullptr) return 0;
  std::lock_guard guard(param->lock);
  return param->int_at(effect_.params.current_time);
}

void instance::set_abort_hook(std::function<bool()> hook) { effect_.abort_hook = std::move(hook); }

}  // namespace kavo::ofx_host
