/*
 * Runs one render on a single path. The setters store the output, window and GPU arguments, which
 * must be in place before process() checks them and picks the path. On the CPU path bandCount sets
 * the number of bands, and each worker derives its own rows from its index alone.
 */
#include "OFX/support/ofx_image_processor.h"

#include <algorithm>

#include "OFX/support/ofx_exceptions.h"

namespace OFX {
namespace {

// The upper edges are exclusive, so a window equal to the bounds passes.
bool inside(const OfxRectI& window, const OfxRectI& bounds) {
  return window.x1 >= bounds.x1 && window.y1 >= bounds.y1 && window.x2 <= bounds.x2 && window.y2 <= bounds.y2;
}

}  // namespace

void ImageProcessor::setGPURenderArgs(const RenderArguments& args) {
  _isEnabledOpenCLRender = args.isEnabledOpenCLRender;
  _pOpenCLCmdQ = args.isEnabledOpenCLRender ? args.pOpenCLCmdQ : nullptr;
  _isEnabledCudaRender = args.isEnabledCudaRender;
  _pCudaStream = args.isEnabledCudaRender ? args.pCudaStream : nullptr;
  _isEnabledOpenGLRender = args.isEnabledOpenGLRender;
}

// Capping the width at 4096 keeps the count from exceeding the number of rows. With 16 CPUs,
// 1920x1080 gives min(16, 506) = 16 bands, and 100x100 gives 2.
unsigned ImageProcessor::bandCount(const OfxRectI& window, unsigned cpus) {
  const long long width = std::min(window.x2 - window.x1, 4096);
  const long long height = window.y2 - window.y1;
  const long long by_size = width * height / 4096;
  return static_cast<unsigned>(std::max<long long>(1, std::min<long long>(cpus, by_size)));
}

// One band's y2 is the next one's y1, so there is no gap or overlap: 10 rows in 3 bands split at
// 0, 3, 6 and 10. `count` must not be 0.
OfxRectI ImageProcessor::band(const OfxRectI& window, unsigned index, unsigned count) {
  const long long rows = window.y2 - window.y1;
  OfxRectI out = window;
  out.y1 = window.y1 + static_cast<int>(rows * index / count);
  out.y2 = window.y1 + static_cast<int>(rows * (index + 1) / count);
  return out;
}

void ImageProcessor::process() {
  if (_renderWindow.x2 <= _renderWindow.x1 || _renderWindow.y2 <= _renderWindow.y1) return;
  // An OpenGL render has textures, not images: its output is the texture the host bound.
  if (_isEnabledOpenGLRender && !_isEnabledOpenCLRender && !_isEnabledCudaRender) {
    if (_dstTexture == nullptr || !inside(_renderWindow, _dstTexture->getBounds())) return;
    processImagesOpenGL();
    return;
  }
  if (_dstImg == nullptr) return;
  if (!inside(_renderWindow, _dstImg->getBounds())) return;
  if (_isEnabledOpenCLRender) {
    processImagesOpenCL();
  } else if (_isEnabledCudaRender) {
    processImagesCUDA();
  } else if (_isEnabledOpenGLRender) {
    processImagesOpenGL();
  } else {
    preProcess();
    // An exception from a band is rethrown here, and postProcess is then skipped.
    multiThread(bandCount(_renderWindow, MultiThread::getNumCPUs()));
    postProcess();
  }
}

void ImageProcessor::processImagesOpenCL() { throwSuiteStatusException(kOfxStatErrUnsupported); }
void ImageProcessor::processImagesCUDA() { throwSuiteStatusException(kOfxStatErrUnsupported); }
void ImageProcessor::processImagesOpenGL() { throwSuiteStatusException(kOfxStatErrUnsupported); }

void ImageProcessor::multiThreadFunction(unsigned threadIndex, unsigned threadMax) {
  const OfxRectI rows = band(_renderWindow, threadIndex, threadMax);
  // With more bands than rows some are empty: 2 rows in 3 bands leave band 0 without any.
  if (rows.y2 > rows.y1) multiThreadProcessImages(rows);
}

}  // namespace OFX
