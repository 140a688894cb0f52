#pragma once
// Which GPU render paths the effect declares on its descriptor. An extension's properties exist only in a
// host that supports the extension, so the effect touches a property only where the host has said, by
// its own render-support property, that it renders that way; elsewhere the property is left alone and
// the host hands the effect CPU images.
#include "OFX/support/ofx_host_description.h"

struct gpu_render_offer {
  // OpenGL: kOfxImageEffectPropOpenGLRenderSupported and kOfxOpenGLPropPixelDepth are set.
  bool declare_opengl = false;
  bool opengl = false;  // "true"; otherwise "false"
  // OpenCL: kOfxImageEffectPropOpenCLRenderSupported is set.
  bool declare_opencl = false;
  bool opencl = false;
};

// `opencl_loader`: the OpenCL loader can be opened in this process (no device is asked for).
gpu_render_offer offer_gpu_render(const OFX::ImageEffectHostDescription& host, bool opencl_loader);
