#pragma once
// The host's suites, fetched once when the host loads the plug-in. The property, image effect and
// parameter suites are required; the others are optional and null when the host has none (callers
// fall back: message version 2 to version 1, the multithread suite to the calling thread; without the
// OpenGL render suite no texture can be loaded).
#include "OFX/api/ofx_core.h"
#include "OFX/api/ofx_gpu_render.h"
#include "OFX/api/ofx_image_effect.h"
#include "OFX/api/ofx_memory_suite.h"
#include "OFX/api/ofx_message_suite.h"
#include "OFX/api/ofx_multithread_suite.h"
#include "OFX/api/ofx_param.h"
#include "OFX/api/ofx_property_suite.h"

namespace OFX {

struct HostSuites {
  OfxHost* host = nullptr;
  const OfxPropertySuiteV1* property = nullptr;
  const OfxImageEffectSuiteV1* imageEffect = nullptr;
  const OfxParameterSuiteV1* parameter = nullptr;
  const OfxMemorySuiteV1* memory = nullptr;
  const OfxMultiThreadSuiteV1* multiThread = nullptr;
  const OfxMessageSuiteV1* messageV1 = nullptr;
  const OfxMessageSuiteV2* messageV2 = nullptr;
  const OfxImageEffectOpenGLRenderSuiteV1* openGLRender = nullptr;
};

const HostSuites& suites();

// From the plug-in record's setHost; the suites are fetched at load.
void setHost(OfxHost* host);
// kOfxStatErrMissingHostFeature when a required suite is missing.
OfxStatus fetchSuites();
void clearSuites();

// The required suites for code that runs after load: a missing one ends the action with
// kOfxStatErrMissingHostFeature.
const OfxPropertySuiteV1& propertySuite();
const OfxImageEffectSuiteV1& imageEffectSuite();
const OfxParameterSuiteV1& parameterSuite();

// Ends the action with `status` unless it is kOfxStatOK.
void checkStatus(OfxStatus status);

}  // namespace OFX
