#pragma once
// Processes the render window of one render: on the GPU path the host enabled for it, otherwise on
// the CPU, cut into horizontal bands that run on the host's worker threads.
#include "OFX/api/ofx_core.h"
#include "OFX/support/ofx_arguments.h"
#include "OFX/support/ofx_image.h"
#include "OFX/support/ofx_image_effect.h"
#include "OFX/support/ofx_multi_thread.h"
#include "OFX/support/ofx_texture.h"

namespace OFX {

class ImageProcessor : public MultiThread::Processor {
 public:
  explicit ImageProcessor(ImageEffect& effect) : _effect(effect) {}

  void setDstImg(Image* image) { _dstImg = image; }
  // The output of an OpenGL render, which has textures instead of images.
  void setDstTexture(Texture* texture) { _dstTexture = texture; }
  void setRenderWindow(const OfxRectI& window) { _renderWindow = window; }
  // The GPU path the host enabled for the render, with its command queue or stream.
  void setGPURenderArgs(const RenderArguments& args);

  // Nothing happens for an empty render window or one that is not inside the output's bounds (the
  // output texture's on the OpenGL path). Otherwise: OpenCL, else CUDA, else OpenGL when the host
  // enabled it, else the CPU bands between preProcess and postProcess.
  virtual void process();

  // How many bands a CPU render of the window gets: one per CPU, but no more than one per 4096 pixels
  // of the window (its width counted up to 4096), and at least one.
  static unsigned bandCount(const OfxRectI& window, unsigned cpus);
  // Band `index` of `count`: the window's rows split as evenly as whole rows allow, bottom band first.
  static OfxRectI band(const OfxRectI& window, unsigned index, unsigned count);

 protected:
  virtual void preProcess() {}
  // The GPU paths this library does not provide end the render with kOfxStatErrUnsupported.
  virtual void processImagesOpenCL();
  virtual void processImagesCUDA();
  virtual void processImagesOpenGL();
  virtual void multiThreadProcessImages(OfxRectI window) = 0;
  virtual void postProcess() {}

  void multiThreadFunction(unsigned threadIndex, unsigned threadMax) override;

  ImageEffect& _effect;
  Image* _dstImg = nullptr;
  Texture* _dstTexture = nullptr;
  OfxRectI _renderWindow{};
  bool _isEnabledOpenCLRender = false;
  void* _pOpenCLCmdQ = nullptr;
  bool _isEnabledCudaRender = false;
  void* _pCudaStream = nullptr;
  bool _isEnabledOpenGLRender = false;
};

}  // namespace OFX
