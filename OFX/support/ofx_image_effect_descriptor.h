#pragma once
// The effect as the plug-in describes it: once for the plug-in as a whole and once per context. The
// descriptor owns the clip and parameter descriptors it hands out; they live as long as it does.
#include <map>
#include <memory>
#include <string>

#include "OFX/api/ofx_image_effect.h"
#include "OFX/support/ofx_clip_descriptor.h"
#include "OFX/support/ofx_enums.h"
#include "OFX/support/ofx_param_descriptors.h"
#include "OFX/support/ofx_property_set.h"

namespace OFX {

class ImageEffectDescriptor {
 public:
  explicit ImageEffectDescriptor(OfxImageEffectHandle handle);
  ImageEffectDescriptor(const ImageEffectDescriptor&) = delete;
  ImageEffectDescriptor& operator=(const ImageEffectDescriptor&) = delete;

  const PropertySet& getPropertySet() const { return props_; }

  void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
  void setPluginGrouping(const std::string& grouping);
  void setPluginDescription(const std::string& description);
  void addSupportedContext(ContextEnum context);
  void addSupportedBitDepth(BitDepthEnum depth);
  void setSingleInstance(bool single);
  void setHostFrameThreading(bool threading);
  void setSupportsMultiResolution(bool multiResolution);
  void setSupportsTiles(bool tiles);
  void setTemporalClipAccess(bool access);
  void setRenderTwiceAlways(bool twice);
  void setSupportsMultipleClipPARs(bool multiple);
  void setSupportsMultipleClipDepths(bool multiple);
  void setRenderThreadSafety(RenderSafetyEnum safety);
  // The GPU render extensions' properties, which only a host of that extension has: false when the
  // host refuses the set (the property is unknown to it), which means it does not render that way.
  bool setSupportsOpenCLRender(bool supported);
  bool setSupportsOpenGLRender(bool supported);
  bool setSupportsCudaRender(bool supported);
  // A bit depth the OpenGL path takes (kOfxOpenGLPropPixelDepth), one call per depth.
  bool addOpenGLBitDepth(BitDepthEnum depth);

  ClipDescriptor* defineClip(const std::string& name);
  ChoiceParamDescriptor* defineChoiceParam(const std::string& name);
  BooleanParamDescriptor* defineBooleanParam(const std::string& name);
  PushButtonParamDescriptor* definePushButtonParam(const std::string& name);
  GroupParamDescriptor* defineGroupParam(const std::string& name);
  PageParamDescriptor* definePageParam(const std::string& name);

 private:
  OfxPropertySetHandle defineParamProps(const char* type, const std::string& name);
  template <class Descriptor>
  Descriptor* defineParam(const char* type, const std::string& name);

  OfxImageEffectHandle handle_;
  PropertySet props_;
  OfxParamSetHandle paramSet_ = nullptr;
  std::map<std::string, std::unique_ptr<ClipDescriptor>> clips_;
  std::map<std::string, std::unique_ptr<ParamDescriptor>> params_;
};

}  // namespace OFX
