/*
 * Writes the plug-in's description of itself into the host's effect handle. The constructor gets
 * the handle's property set and parameter set first, because the setters write to the one and
 * parameters are defined in the other. Flags are stored as the ints 1 and 0 and enums as their
 * mapped strings, but the GPU render switches take the strings "true" and "false". Clips and
 * parameters are defined through the suites, which give back a property set for each; the
 * descriptor built on it is kept by name, so a repeated call of the same kind gets the same
 * object.
 */
#include "OFX/support/ofx_image_effect_descriptor.h"

#include "OFX/api/ofx_core.h"
#include "OFX/api/ofx_gpu_render.h"
#include "OFX/api/ofx_param.h"
#include "OFX/support/ofx_exceptions.h"
#include "OFX/support/ofx_suites.h"

namespace OFX {
ImageEffectDescriptor::ImageEffectDescriptor(OfxImageEffectHandle handle) : handle_(handle) {
  OfxPropertySetHandle props = nullptr;
  // A failing status throws here or two lines down, so no descriptor comes to exist with just one
  // of its two handles.
  checkStatus(imageEffectSuite().getPropertySet(handle, &props));
  props_ = PropertySet(props);
  checkStatus(imageEffectSuite().getParamSet(handle, &paramSet_));
}

void ImageEffectDescriptor::setLabels(const std::string& label, const std::string& shortLabel,
                                      const std::string& longLabel) {
  props_.propSetString(kOfxPropLabel, label);
  // The short and long labels are extras: the trailing false lets a host refuse them without
  // ending the describe action, whereas a refused main label does end it.
  props_.propSetString(kOfxPropShortLabel, shortLabel, 0, false);
  props_.propSetString(kOfxPropLongLabel, longLabel, 0, false);
}

void ImageEffectDescriptor::setPluginGrouping(const std::string& grouping) {
  props_.propSetString(kOfxImageEffectPluginPropGrouping, grouping);
}

void ImageEffectDescriptor::setPluginDescription(const std::string& description) {
  props_.propSetString(kOfxPropPluginDescription, description, 0, false);
}

void ImageEffectDescriptor::addSupportedContext(ContextEnum context) {
  // Appends instead of setting index 0, so each call adds a context to the list; a plain set would
  // keep just the last one.
  props_.propAppendString(kOfxImageEffectPropSupportedContexts, mapContextEnumToString(context));
}

void ImageEffectDescriptor::addSupportedBitDepth(BitDepthEnum depth) {
  props_.propAppendString(kOfxImageEffectPropSupportedPixelDepths, mapBitDepthEnumToString(depth));
}

void ImageEffectDescriptor::setSingleInstance(bool single) {
  props_.propSetInt(kOfxImageEffectPluginPropSingleInstance, single ? 1 : 0);
}

void ImageEffectDescriptor::setHostFrameThreading(bool threading) {
  props_.propSetInt(kOfxImageEffectPluginPropHostFrameThreading, threading ? 1 : 0);
}

void ImageEffectDescriptor::setSupportsMultiResolution(bool multiResolution) {
  props_.propSetInt(kOfxImageEffectPropSupportsMultiResolution, multiResolution ? 1 : 0);
}

void ImageEffectDescriptor::setSupportsTiles(bool tiles) {
  props_.propSetInt(kOfxImageEffectPropSupportsTiles, tiles ? 1 : 0);
}

void ImageEffectDescriptor::setTemporalClipAccess(bool access) {
  props_.propSetInt(kOfxImageEffectPropTemporalClipAccess, access ? 1 : 0);
}

void ImageEffectDescriptor::setRenderTwiceAlways(bool twice) {
  props_.propSetInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, twice ? 1 : 0);
}

void ImageEffectDescriptor::setSupportsMultipleClipPARs(bool multiple) {
  props_.propSetInt(kOfxImageEffectPropSupportsMultipleClipPARs, multiple ? 1 : 0);
}

void ImageEffectDescriptor::setSupportsMultipleClipDepths(bool multiple) {
  props_.propSetInt(kOfxImageEffectPropSupportsMultipleClipDepths, multiple ? 1 : 0);
}

void ImageEffectDescriptor::setRenderThreadSafety(RenderSafetyEnum safety) {
  props_.propSetString(kOfxImageEffectPluginRenderThreadSafety, mapRenderSafetyEnumToString(safety));
}

bool ImageEffectDescriptor::setSupportsOpenCLRender(bool supported) {
  return props_.propSetString(kOfxImageEffectPropOpenCLRenderSupported, supported ? "true" : "false", 0, false);
}

bool ImageEffectDescriptor::setSupportsOpenGLRender(bool supported) {
  return props_.propSetString(kOfxImageEffectPropOpenGLRenderSupported, supported ? "true" : "false", 0, false);
}

bool ImageEffectDescriptor::addOpenGLBitDepth(BitDepthEnum depth) {
  return props_.propAppendString(kOfxOpenGLPropPixelDepth, mapBitDepthEnumToString(depth), false);
}

bool ImageEffectDescriptor::setSupportsCudaRender(bool supported) {
  return props_.propSetString(kOfxImageEffectPropCudaRenderSupported, supported ? "true" : "false", 0, false);
}

ClipDescriptor* ImageEffectDescriptor::defineClip(const std::string& name) {
  // operator[] makes an empty slot for a new name. If clipDefine fails, the throw leaves the slot
  // empty, so a later call with that name asks the host again.
  auto& slot = clips_[name];
  if (!slot) {
    OfxPropertySetHandle props = nullptr;
    checkStatus(imageEffectSuite().clipDefine(handle_, name.c_str(), &props));
    slot = std::make_unique<ClipDescriptor>(name, props);
  }
  return slot.get();
}

OfxPropertySetHandle ImageEffectDescriptor::defineParamProps(const char* type, const std::string& name) {
  OfxPropertySetHandle props = nullptr;
  checkStatus(parameterSuite().paramDefine(paramSet_, type, name.c_str(), &props));
  return props;
}

// The host defines each name once. After defineChoiceParam("mode"), a second such call returns the
// first descriptor without going to the host, while defineBooleanParam("mode") finds a descriptor
// of another class, the cast yields null and kOfxStatErrExists is thrown.
template <class Descriptor>
Descriptor* ImageEffectDescriptor::defineParam(const char* type, const std::string& name) {
  auto& slot = params_[name];
  if (slot) {
    // A second definition under the same name is a plug-in fault the host would refuse as well.
    auto* existing = dynamic_cast<Descriptor*>(slot.get());
    if (existing == nullptr) throwSuiteStatusException(kOfxStatErrExists);
    return existing;
  }
  // The slot is filled last: if the host refuses the parameter, the slot stays null and the next
  // call counts as a first definition.
  auto descriptor = std::make_unique<Descriptor>(name, defineParamProps(type, name));
  auto* out = descriptor.get();
  slot = std::move(descriptor);
  return out;
}

// The type string and the descriptor class must name the same kind: the host goes by the string,
// the cast in defineParam by the class.
ChoiceParamDescriptor* ImageEffectDescriptor::defineChoiceParam(const std::string& name) {
  return defineParam<ChoiceParamDescriptor>(kOfxParamTypeChoice, name);
}

BooleanParamDescriptor* ImageEffectDescriptor::defineBooleanParam(const std::string& name) {
  return defineParam<BooleanParamDescriptor>(kOfxParamTypeBoolean, name);
}

PushButtonParamDescriptor* ImageEffectDescriptor::definePushButtonParam(const std::string& name) {
  return defineParam<PushButtonParamDescriptor>(kOfxParamTypePushButton, name);
}

GroupParamDescriptor* ImageEffectDescriptor::defineGroupParam(const std::string& name) {
  return defineParam<GroupParamDescriptor>(kOfxParamTypeGroup, name);
}

PageParamDescriptor* ImageEffectDescriptor::definePageParam(const std::string& name) {
  return defineParam<PageParamDescriptor>(kOfxParamTypePage, name);
}

}  // namespace OFX
