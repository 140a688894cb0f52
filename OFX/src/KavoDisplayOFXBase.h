#pragma once
// What every instance of the effect shares: its clips and parameters, the description of the effect,
// and the reactions to the user's parameter edits.
#include <string>

#include "OFX/support/ofx_image_effect.h"
#include "OFX/support/ofx_image_effect_descriptor.h"

class KavoDisplayFactory;

class KavoDisplayOFXBase : public OFX::ImageEffect {
 public:
  KavoDisplayOFXBase(OfxImageEffectHandle handle, KavoDisplayFactory& factory);
  ~KavoDisplayOFXBase() override;

  // The effect as a whole. A host whose name says Fusion gets nothing: with no context it does not
  // offer the effect.
  static void describe(OFX::ImageEffectDescriptor& desc, const std::string& label, const std::string& grouping,
                       const std::string& description);
  // The same clips and parameters in every context.
  static void describeInContext(OFX::ImageEffectDescriptor& desc);

  // The host never skips the effect.
  bool isIdentity(const OFX::IsIdentityArguments& args, OFX::Clip*& identityClip, double& identityTime) override;
  void changedParam(const OFX::InstanceChangedArgs& args, const std::string& paramName) override;
  virtual void paramsChanged() = 0;

 protected:
  OFX::Clip* m_dstClip;
  OFX::Clip* m_srcClip;
  OFX::ChoiceParam* m_cpuGpuMode;
  OFX::ChoiceParam* m_scalingMode;
  OFX::ChoiceParam* m_fpsMode;
  OFX::ChoiceParam* m_streamId;
  OFX::BooleanParam* m_useTextureSharing;
  KavoDisplayFactory& m_factory;
};
