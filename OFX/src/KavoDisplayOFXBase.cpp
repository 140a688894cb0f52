/*
 * Gives an effect instance its clips and parameters, fetched once when it is constructed, and
 * answers the user's edits to them. Of the edits handled here, a processing-mode change goes to
 * the saved configuration and the open-app parameter launches the application.
 */
#include "OFX/src/KavoDisplayOFXBase.h"

#include "KavoDisplayCommon/config/config_utils.h"
#include "OFX/src/KavoDisplayFactory.h"
#include "OFX/src/KavoDisplayUtils.h"
#include "OFX/src/plugin_texts.h"
#include "core/log/logger.h"

using kavo::core::log;

KavoDisplayOFXBase::KavoDisplayOFXBase(OfxImageEffectHandle handle, KavoDisplayFactory& factory)
    : OFX::ImageEffect(handle),
      m_dstClip(fetchClip(kOfxImageEffectOutputClipName)),
      m_srcClip(fetchClip(kOfxImageEffectSimpleSourceClipName)),
      m_cpuGpuMode(fetchChoiceParam(kParamCpuGpuMode)),
      m_scalingMode(fetchChoiceParam(kParamScalingMode)),
      m_fpsMode(fetchChoiceParam(kParamFpsMode)),
      m_streamId(fetchChoiceParam(kParamStreamId)),
      m_useTextureSharing(fetchBooleanParam(kParamUseTextureSharing)),
      m_factory(factory) {}

KavoDisplayOFXBase::~KavoDisplayOFXBase() { log()->info("KavoDisplayOFXBase::~KavoDisplayOFXBase"); }

// A render skipped as an identity would also skip the publication that follows the copy.
bool KavoDisplayOFXBase::isIdentity(const OFX::IsIdentityArguments&, OFX::Clip*&, double&) { return false; }

void KavoDisplayOFXBase::changedParam(const OFX::InstanceChangedArgs& args, const std::string& paramName) {
  // Changes with any other reason must not rewrite the configuration or raise a message.
  if (args.reason != OFX::eChangeUserEdit) return;
  if (paramName == kParamCpuGpuMode) {
    if (!KavoDisplayFactory::m_is_resolve.load()) return;
    const int index = m_cpuGpuMode != nullptr ? m_cpuGpuMode->getValueAtTime(args.time) : 0;
    kd::OfxConfig config = kd::ConfigUtils::read_ofx_config("KavoDisplay");
    // The configuration is read first so that its other settings are saved back with the mode.
    // Index 0 gives mode 0; 1 or 2 gives mode 1.
    config.mode = index != 0 ? 1 : 0;
    kd::ConfigUtils::save_kavo_display_ofx_config(config);
    sendMessage(OFX::Message::eMessageMessage, "", kRestartMessage);
  } else if (paramName == kParamOpenApp) {
    kd::KavoDisplayUtils::launch_kavo_display();
  } else if (paramName == kParamUseTextureSharing) {
    // Only logged: each render reads the parameter for itself.
    const bool on = m_useTextureSharing != nullptr && m_useTextureSharing->getValueAtTime(args.time);
    log()->info("KavoDisplayOFXBase::changedParam GPU texture sharing is now {}", on ? "enabled" : "disabled");
  }
}
