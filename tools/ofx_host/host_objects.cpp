/*
 * Builds the host's objects and hands out its suites. The settings are turned into extension flags
 * once; effects, clips and parameter sets then take the descriptor or instance property table
 * together with those flags. A plug-in asks for suites with the host's property handle, from which
 * the host's state is recovered.
 */
#include "tools/ofx_host/host_objects.h"

#include <cstring>

#include "OFX/api/ofx_gpu_render.h"
#include "OFX/api/ofx_memory_suite.h"
#include "OFX/api/ofx_message_suite.h"
#include "OFX/api/ofx_multithread_suite.h"
#include "OFX/api/ofx_property_suite.h"
#include "tools/ofx_host/cl_host.h"
#include "tools/ofx_host/gl_host.h"

namespace kavo::ofx_host {

// The first key also covers the time before it. With keys 10 -> 1 and 20 -> 3, times 5 and 15 give
// 1 and time 20 gives 3, because upper_bound passes over a key equal to the time.
int host_param::int_at(double time) const {
  if (int_keys.empty()) return int_value;
  auto after = int_keys.upper_bound(time);
  if (after == int_keys.begin()) return after->second;
  return std::prev(after)->second;
}

host_param* host_param_set::find(const std::string& name) const {
  for (const auto& param : params)
    if (param->name == name) return param.get();
  return nullptr;
}

host_clip* host_effect::find_clip(const std::string& name) const {
  for (const auto& clip : clips)
    if (clip->name == name) return clip.get();
  return nullptr;
}

render_context& current_render() {
  // One per thread, so a worker thread starts with an empty context, not that of the thread that
  // is rendering.
  thread_local render_context context;
  return context;
}

host_clip::host_clip(host_effect* owner, std::string clip_name)
    : effect(owner),
      name(std::move(clip_name)),
      props(owner->is_instance ? clip_instance_properties() : clip_descriptor_properties(), owner->host->extensions,
            this) {
  props.define(kOfxPropName, name);
}

host_effect::host_effect(host_state* owner, bool instance)
    : host(owner),
      is_instance(instance),
      props(instance ? effect_instance_properties() : effect_descriptor_properties(), owner->extensions, this),
      params(this, instance, owner->extensions) {}

namespace {

// Withheld flags are removed last. With gpu_render off and nothing withheld, the thumbnail and eye
// flags remain.
unsigned offered_extensions(const host_settings& settings) {
  const unsigned gpu = settings.gpu_render ? gpu_render_extensions : 0u;
  return (gpu | clip_thumbnail | eye_to_render) & ~settings.withheld_extensions;
}

const char* supported(bool yes) { return yes ? "true" : "false"; }

}  // namespace

// Each of settings, extensions and props is initialised from the one before, so their declaration
// order in the struct must stay.
host_state::host_state(host_settings host_config)
    : settings(std::move(host_config)), extensions(offered_extensions(settings)), props(host_properties(), extensions, this) {
  props.define(kOfxPropName, settings.name);
  props.define(kOfxPropLabel, settings.label);
  props.define(kOfxImageEffectPropSupportedContexts, settings.contexts);
  props.define(kOfxImageEffectPropSupportedPixelDepths, settings.depths);
  props.define(kOfxImageEffectPropOpenGLRenderSupported, supported(settings.opengl));
  props.define(kOfxImageEffectPropOpenCLRenderSupported, supported(settings.opencl));
  // Comes after the defines above so that a replacement wins over them.
  for (const auto& [name, values] : settings.properties) props.define(name, values);
  ofx.host = props.handle();
  ofx.fetchSuite = &fetch_suite;
  if (settings.opengl) gl = gl_host::create(gl_error);
  if (settings.opencl) cl = cl_host::create(cl_error);
}

void host_state::record(recorded_message message) {
  std::lock_guard guard(lock);
  messages.push_back(std::move(message));
}

// `host` must be the handle of the host's own property set, since its owner is cast to host_state
// without a check. Null tells the plug-in that the suite or that version of it is not offered.
const void* fetch_suite(OfxPropertySetHandle host, const char* name, int version) {
  if (host == nullptr || name == nullptr) return nullptr;
  const auto* state = static_cast<const host_state*>(property_set::from(host)->owner());
  if (state == nullptr || state->settings.withheld_suites.count(name) != 0) return nullptr;
  const auto named = [name](const char* suite) { return std::strcmp(name, suite) == 0; };
  if (named(kOfxPropertySuite) && version == 1) return property_suite();
  if (named(kOfxImageEffectSuite) && version == 1) return image_effect_suite();
  if (named(kOfxParameterSuite) && version == 1) return parameter_suite();
  if (named(kOfxMemorySuite) && version == 1) return memory_suite();
  if (named(kOfxMultiThreadSuite) && version == 1)
    return state->settings.multithread_suite ? multithread_suite() : nullptr;
  if (named(kOfxMessageSuite) && version == 1) return message_suite(1);
  if (named(kOfxMessageSuite) && version == 2) return state->settings.message_suite_v2 ? message_suite(2) : nullptr;
  if (named(kOfxOpenGLRenderSuite) && version == 1)
    return (state->extensions & opengl_render) != 0 ? opengl_render_suite() : nullptr;
  return nullptr;
}

}  // namespace kavo::ofx_host
