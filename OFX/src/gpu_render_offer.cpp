#include "OFX/src/gpu_render_offer.h"

gpu_render_offer offer_gpu_render(const OFX::ImageEffectHostDescription& host, bool opencl_loader) {
  gpu_render_offer offer;
  offer.declare_opengl = host.supportsOpenGLRender;
  // Textures come only through the OpenGL render suite: a host that says it renders on OpenGL without
  // the suite gets "false", and CPU images.
  offer.opengl = host.supportsOpenGLRender && host.supportsOpenGLRenderSuite;
  offer.declare_opencl = host.supportsOpenCLRender;
  offer.opencl = host.supportsOpenCLRender && opencl_loader;
  return offer;
}
