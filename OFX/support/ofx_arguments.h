#pragma once
// The arguments of the actions an effect instance answers, as the support library reads them from
// the host's in-arguments.
#include "OFX/api/ofx_core.h"
#include "OFX/support/ofx_enums.h"
#include "OFX/support/ofx_property_set.h"

namespace OFX {

struct RenderArguments {
  double time = 0.0;
  OfxPointD renderScale{1.0, 1.0};
  OfxRectI renderWindow{};
  FieldEnum fieldToRender = eFieldNone;
  bool sequentialRenderStatus = false;
  bool interactiveRenderStatus = false;
  bool renderQualityDraft = false;
  bool isEnabledOpenCLRender = false;
  void* pOpenCLCmdQ = nullptr;
  bool isEnabledCudaRender = false;
  void* pCudaStream = nullptr;
  bool isEnabledOpenGLRender = false;
  // The host's eye to render (a host extension): 1 = right, anything else left or mono; 0 and not
  // provided where the host does not set it.
  int eyeToRender = 0;
  bool eyeToRenderProvided = false;
};

struct IsIdentityArguments {
  double time = 0.0;
  OfxPointD renderScale{1.0, 1.0};
  OfxRectI renderWindow{};
  FieldEnum fieldToRender = eFieldNone;
};

struct InstanceChangedArgs {
  InstanceChangeReason reason = eChangePluginEdit;
  double time = 0.0;
  OfxPointD renderScale{1.0, 1.0};
};

RenderArguments readRenderArguments(const PropertySet& inArgs);
IsIdentityArguments readIsIdentityArguments(const PropertySet& inArgs);
InstanceChangedArgs readInstanceChangedArgs(const PropertySet& inArgs);

}  // namespace OFX
