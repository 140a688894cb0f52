// The description of the effect and of its clips and parameters, as hosts store and show them.
#include <string>

#include "KavoDisplayCommon/config/config_utils.h"
#include "OFX/src/KavoDisplayOFXBase.h"
#include "OFX/src/host_sandbox.h"
#include "OFX/src/plugin_texts.h"
#include "OFX/support/ofx_host_description.h"

namespace {

// Matches the host's name by substring, in these two spellings only. A missing host description
// gives an empty name, which excludes nothing.
bool host_is_excluded() {
  const auto* host = OFX::getImageEffectHostDescription();
  const std::string name = host != nullptr ? host->hostName : std::string();
  return name.find("fusion") != std::string::npos || name.find("Fusion") != std::string::npos;
}

// Finishes a parameter the caller has just defined: one label for all three lengths, a place in
// the group and an entry on the page. It returns the same pointer in its own type, so the caller
// can go on with calls specific to that type; param must not be null.
template <class Descriptor>
Descriptor* in_group(Descriptor* param, const OFX::GroupParamDescriptor& group, OFX::PageParamDescriptor& page,
                     const char* label, const char* script_name, const char* hint) {
  param->setLabels(label, label, label);
  param->setScriptName(script_name);
  param->setHint(hint);
  param->setParent(group);
  page.addChild(*param);
  return param;
}

// The parameter's value is the option's index, counted from 0 in the order given here. Reordering
// the options or inserting one before the end changes what stored values mean, and default_index
// must move with them.
void choice_options(OFX::ChoiceParamDescriptor& param, std::initializer_list<const char*> options, int default_index) {
  for (const char* option : options) param.appendOption(option);
  param.setDefault(default_index);
  param.setEvaluateOnChange(true);
  param.setAnimates(true);
}

}  // namespace

void KavoDisplayOFXBase::describe(OFX::ImageEffectDescriptor& desc, const std::string& label,
                                  const std::string& grouping, const std::string& description) {
  // An excluded host gets the descriptor untouched: no labels, no contexts and no bit depths.
  if (host_is_excluded()) return;
  desc.setLabels(label, description, description);
  desc.setPluginGrouping(grouping);
  desc.setPluginDescription(description);
  // The contexts listed here are the ones describeInContext is called for, and it defines the same
  // clips and parameters whichever it is.
  desc.addSupportedContext(OFX::eContextFilter);
  desc.addSupportedContext(OFX::eContextGeneral);
  desc.addSupportedContext(OFX::eContextPaint);
  desc.addSupportedBitDepth(OFX::eBitDepthUByte);
  desc.addSupportedBitDepth(OFX::eBitDepthUShort);
  desc.addSupportedBitDepth(OFX::eBitDepthFloat);
  desc.setSingleInstance(false);
  // The host is told not to split a frame over its own threads; the plug-in does any such
  // splitting itself.
  desc.setHostFrameThreading(false);
  desc.setSupportsMultiResolution(true);
  // With tiles supported, a render may ask for just part of the frame.
  desc.setSupportsTiles(true);
  desc.setTemporalClipAccess(false);
  desc.setRenderTwiceAlways(false);
  desc.setSupportsMultipleClipPARs(false);
  desc.setSupportsMultipleClipDepths(false);
  // Fully safe lets the host run several renders at once, even on one instance, so what a render
  // changes in shared state needs its own guard.
  desc.setRenderThreadSafety(OFX::eRenderFullySafe);
}

// Defines the clips first, then one page with one group that holds the controls, each passed
// through in_group.
void KavoDisplayOFXBase::describeInContext(OFX::ImageEffectDescriptor& desc) {
  OFX::ClipDescriptor* source = desc.defineClip(kOfxImageEffectSimpleSourceClipName);
  source->addSupportedComponent(OFX::ePixelComponentRGBA);
  source->setTemporalClipAccess(false);
  source->setSupportsTiles(true);
  source->setIsMask(false);
  OFX::ClipDescriptor* output = desc.defineClip(kOfxImageEffectOutputClipName);
  output->addSupportedComponent(OFX::ePixelComponentRGBA);
  output->addSupportedComponent(OFX::ePixelComponentAlpha);
  output->setSupportsTiles(true);

  OFX::PageParamDescriptor* page = desc.definePageParam("Controls");
  OFX::GroupParamDescriptor* group = desc.defineGroupParam("Settings");
  group->setLabels("Settings", "Settings", "Settings");
  group->setScriptName("Settings");
  group->setHint("Settings");
  page->addChild(*group);

  auto* open_app = in_group(desc.definePushButtonParam(kParamOpenApp), *group, *page, "Open Display...", "open_dislay",
                            "Open Kavo Display app...");
  open_app->setEnabled(true);

  // The configuration is read while the effect is being described, so a later change to it reaches
  // the default only at the next description.
  const kd::OfxConfig config = kd::ConfigUtils::read_ofx_config("KavoDisplay");
  auto* mode = in_group(desc.defineChoiceParam(kParamCpuGpuMode), *group, *page, "Processing mode", "processing_mode",
                        "Processing mode (GPU/CPU)");
  // A mode of 0 selects index 0, the GPU; other values select index 1, the CPU.
  choice_options(*mode, {"GPU (OpenGL/OpenCL/CUDA)", "CPU"}, config.mode != 0 ? 1 : 0);
  // Hidden and disabled, so the user cannot change it in the host's panel and a new instance
  // starts from the configured mode.
  mode->setIsSecret(true);
  mode->setEnabled(false);

  auto* stream = in_group(desc.defineChoiceParam(kParamStreamId), *group, *page, "Stream ID", "stream_id", "Stream ID");
  // Values are indices here too: stream "1" is stored as 0.
  choice_options(*stream, {"1", "2", "3", "4"}, 0);
  stream->setIsSecret(true);

  auto* scaling = in_group(desc.defineChoiceParam(kParamScalingMode), *group, *page, "Image scaling", "scaling_mode",
                           "Image scaling");
  choice_options(*scaling, {"100%", "50%", "25%"}, 0);

  auto* fps = in_group(desc.defineChoiceParam(kParamFpsMode), *group, *page, "FPS", "fps", "FPS");
  // Index 3 is "25"; the first entry, "0", is index 0.
  choice_options(*fps, {"0", "23.98", "24", "25", "29.97", "30", "50", "59.94", "60"}, 3);

  // The OpenGL path's sharing output: off in a sandboxed host, which blocks the shared memory it uses.
  const bool sharing_available = !host_is_sandboxed();
  const char* sharing_label = sharing_available ? "Use texture sharing" : "Use texture sharing (unavailable)";
  const char* sharing_hint =
      sharing_available
          ? "Shares OpenGL renders with KavoDisplay through shared memory (the frames are copied)."
          : "Texture sharing is not available while the host runs sandboxed: its sandbox blocks the shared memory "
            "KavoDisplay reads. Frames reach KavoDisplay over the frame socket.";
  // Label, hint and enabled state all follow the one sharing_available test, so they cannot
  // contradict each other.
  auto* sharing = in_group(desc.defineBooleanParam(kParamUseTextureSharing), *group, *page, sharing_label,
                           "use_texture_sharing", sharing_hint);
  sharing->setDefault(false);
  sharing->setEnabled(sharing_available);
  sharing->setEvaluateOnChange(true);
  sharing->setAnimates(false);
}
