/*
 * Receives the host's actions and passes them to the plug-in factory or to the effect instance.
 * mainEntry guards the call and turns exceptions into status codes; dispatch compares the action's
 * name and calls the matching handler. The link between a host handle and its C++ object is the
 * instance data pointer in the handle's property set: create_instance stores it, instance_of reads
 * it for each later action and destroy_instance clears it. Load has to succeed first, since the
 * handlers use the suites it fetches.
 */
#include <cstring>
#include <new>
#include <string>

#include "OFX/api/ofx_core.h"
#include "OFX/api/ofx_gpu_render.h"
#include "OFX/api/ofx_image_effect.h"
#include "OFX/support/ofx_arguments.h"
#include "OFX/support/ofx_exceptions.h"
#include "OFX/support/ofx_host_description.h"
#include "OFX/support/ofx_log.h"
#include "OFX/support/ofx_plugin_factory.h"
#include "OFX/support/ofx_suites.h"

namespace OFX {
namespace {

bool is(const char* action, const char* name) { return std::strcmp(action, name) == 0; }

OfxImageEffectHandle effect_handle(const void* handle) {
  return static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
}

PropertySet effect_props(OfxImageEffectHandle effect) {
  OfxPropertySetHandle props = nullptr;
  checkStatus(imageEffectSuite().getPropertySet(effect, &props));
  return PropertySet(props);
}

ImageEffect* instance_of(OfxImageEffectHandle effect) {
  // The cast from void* is valid because create_instance stores the pointer as an ImageEffect*.
  // Storing a derived class's pointer instead could give a wrong address here.
  auto* instance = static_cast<ImageEffect*>(effect_props(effect).propGetPointer(kOfxPropInstanceData, 0, false));
  // Null means that no instance was stored or that it has been destroyed already, so the action
  // ends with kOfxStatErrBadHandle.
  if (instance == nullptr) throwSuiteStatusException(kOfxStatErrBadHandle);
  return instance;
}

OfxStatus load(PluginFactory& factory) {
  const OfxStatus fetched = fetchSuites();
  if (fetched != kOfxStatOK) return fetched;
  readImageEffectHostDescription();
  // The factory comes last, so its own load can rely on the suites and the host description.
  factory.load();
  return kOfxStatOK;
}

OfxStatus create_instance(PluginFactory& factory, OfxImageEffectHandle effect) {
  const PropertySet props = effect_props(effect);
  const ContextEnum context = mapContextStringToEnum(props.propGetString(kOfxImageEffectPropContext, 0, false));
  ImageEffect* instance = factory.createInstance(effect, context);
  if (instance == nullptr) return kOfxStatFailed;
  try {
    props.propSetPointer(kOfxPropInstanceData, instance);
  } catch (...) {
    // Without the stored pointer no later destroy action could find the instance, so it is deleted
    // here before the failure goes on to mainEntry.
    delete instance;
    throw;
  }
  return kOfxStatOK;
}

OfxStatus destroy_instance(OfxImageEffectHandle effect) {
  ImageEffect* instance = instance_of(effect);
  // Cleared before the delete, so the handle does not keep a pointer to a dead object. A host that
  // refuses the change does not stop the delete.
  effect_props(effect).propSetPointer(kOfxPropInstanceData, nullptr, 0, false);
  delete instance;
  return kOfxStatOK;
}

OfxStatus is_identity(OfxImageEffectHandle effect, const PropertySet& in, const PropertySet& out) {
  Clip* clip = nullptr;
  double time = 0.0;
  // Both a true answer and a clip are needed. True with a null clip counts as no identity, and the
  // host goes on to render.
  if (!instance_of(effect)->isIdentity(readIsIdentityArguments(in), clip, time) || clip == nullptr)
    return kOfxStatReplyDefault;
  out.propSetString(kOfxPropName, clip->name());
  out.propSetDouble(kOfxPropTime, time);
  return kOfxStatOK;
}

OfxStatus instance_changed(OfxImageEffectHandle effect, const PropertySet& in) {
  ImageEffect* instance = instance_of(effect);
  const InstanceChangedArgs args = readInstanceChangedArgs(in);
  const std::string type = in.propGetString(kOfxPropType);
  const std::string name = in.propGetString(kOfxPropName);
  // A change of any other type is accepted and ignored.
  if (type == kOfxTypeParameter)
    instance->changedParam(args, name);
  else if (type == kOfxTypeClip)
    instance->changedClip(args, name);
  return kOfxStatOK;
}

OfxStatus dispatch(PluginFactory& factory, const char* action, const void* handle, OfxPropertySetHandle inArgs,
                   OfxPropertySetHandle outArgs) {
  const PropertySet in(inArgs);
  const PropertySet out(outArgs);
  // Load and unload concern the plug-in as a whole, so they are answered before the handle is
  // taken for an effect.
  if (is(action, kOfxActionLoad)) return load(factory);
  if (is(action, kOfxActionUnload)) {
    factory.unload();
    return kOfxStatOK;
  }
  const OfxImageEffectHandle effect = effect_handle(handle);
  if (is(action, kOfxActionDescribe)) {
    // The descriptor lives for this one call, and the clip and parameter descriptors it owns go
    // with it; the factory must not keep pointers to them.
    ImageEffectDescriptor desc(effect);
    factory.describe(desc);
    return kOfxStatOK;
  }
  if (is(action, kOfxImageEffectActionDescribeInContext)) {
    ImageEffectDescriptor desc(effect);
    factory.describeInContext(desc, mapContextStringToEnum(in.propGetString(kOfxImageEffectPropContext)));
    return kOfxStatOK;
  }
  if (is(action, kOfxActionCreateInstance)) return create_instance(factory, effect);
  if (is(action, kOfxActionDestroyInstance)) return destroy_instance(effect);
  if (is(action, kOfxImageEffectActionRender)) {
    instance_of(effect)->render(readRenderArguments(in));
    return kOfxStatOK;
  }
  if (is(action, kOfxImageEffectActionIsIdentity)) return is_identity(effect, in, out);
  if (is(action, kOfxActionInstanceChanged)) return instance_changed(effect, in);
  if (is(action, kOfxActionOpenGLContextAttached)) {
    instance_of(effect)->contextAttached();
    return kOfxStatOK;
  }
  if (is(action, kOfxActionOpenGLContextDetached)) {
    instance_of(effect)->contextDetached();
    return kOfxStatOK;
  }
  // Everything else (clip preferences, regions, sequence renders, caches) keeps the host's defaults.
  return kOfxStatReplyDefault;
}

}  // namespace

OfxStatus mainEntry(PluginFactory& factory, const char* action, const void* handle, OfxPropertySetHandle inArgs,
                    OfxPropertySetHandle outArgs) {
  // Checked first because strcmp and the std::string in the handlers below both need a non-null
  // action.
  if (action == nullptr) return kOfxStatErrBadHandle;
  try {
    return dispatch(factory, action, handle, inArgs, outArgs);
  } catch (const Exception::Suite& e) {
    Log::print(std::string(action) + " ended with " + statusName(e.status()));
    return e.status();
  } catch (const std::bad_alloc&) {
    Log::print(std::string(action) + " ran out of memory");
    return kOfxStatErrMemory;
  } catch (const std::exception& e) {
    Log::print(std::string(action) + " failed: " + e.what());
    return kOfxStatFailed;
  } catch (...) {
    Log::print(std::string(action) + " failed with an unknown exception");
    return kOfxStatFailed;
  }
}

}  // namespace OFX
