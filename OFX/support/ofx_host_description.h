#pragma once
// What the host says about itself, read from its property set when it loads the plug-in. Properties
// the host leaves out read as the standard's defaults.
#include <string>
#include <vector>

#include "OFX/support/ofx_enums.h"

namespace OFX {

struct ImageEffectHostDescription {
  std::string hostName;
  std::string hostLabel;
  bool hostIsBackground = false;
  bool supportsOverlays = false;
  bool supportsMultiResolution = false;
  bool supportsTiles = false;
  bool temporalClipAccess = false;
  bool supportsMultipleClipDepths = false;
  bool supportsMultipleClipPARs = false;
  bool supportsSetableFrameRate = false;
  bool supportsSetableFielding = false;
  bool supportsStringAnimation = false;
  bool supportsChoiceAnimation = false;
  bool supportsBooleanAnimation = false;
  bool supportsCustomAnimation = false;
  int maxParameters = -1;
  int maxPages = 0;
  std::vector<ContextEnum> supportedContexts;
  std::vector<BitDepthEnum> supportedPixelDepths;
  std::vector<PixelComponentEnum> supportedComponents;
  bool supportsOpenCLRender = false;
  bool supportsCudaRender = false;
  bool supportsOpenGLRender = false;
  bool supportsOpenGLRenderSuite = false;
  bool supportsMessageSuiteV1 = false;
  bool supportsMessageSuiteV2 = false;
  bool supportsMultiThreadSuite = false;
};

// Null before the host has loaded the plug-in.
const ImageEffectHostDescription* getImageEffectHostDescription();

// Reads the description from the host's property set (at load).
void readImageEffectHostDescription();

}  // namespace OFX
