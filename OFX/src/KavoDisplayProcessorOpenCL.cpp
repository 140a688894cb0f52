// The OpenCL render path of one render: the host's cl_mem buffers of Source and Output, the
// pass-through copy on the host's queue, then the publication through OpenCLProcessor. The output must
// match the source (bounds, RGBA float) and both rows must be exactly width x 16 bytes: the copy and the
// kernel take whole buffers of packed rows, and anything else would shear or overrun the pixels.
#include <chrono>
#include <optional>
#include <string>

#include "OFX/api/ofx_gpu_render.h"
#include "OFX/src/KavoDisplayFactory.h"
#include "OFX/src/KavoDisplayPluginOFX.h"
#include "OFX/src/KavoDisplayProcessor.h"
#include "OFX/src/OpenCLProcessor.h"
#include "OFX/src/cl/cl_device_probe.h"
#include "OFX/support/ofx_exceptions.h"
#include "OFX/support/ofx_host_description.h"
#include "core/log/logger.h"

using kavo::core::log;

namespace {

// How long the first OpenCL render waits for the device probe; the probe goes on past it, and a later
// render takes its answer.
constexpr std::chrono::milliseconds opencl_probe_wait{10000};

bool same_image_bounds(const OfxRectI& a, const OfxRectI& b) {
  return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

bool packed_rgba_float(const OFX::Image& image) {
  const OfxRectI& b = image.getBounds();
  return image.getPixelDepth() == OFX::eBitDepthFloat && image.getPixelComponents() == OFX::ePixelComponentRGBA &&
         image.getRowBytes() == static_cast<ptrdiff_t>(b.x2 - b.x1) * 16 && image.getPixelData() != nullptr;
}

}  // namespace

void KavoDisplayProcessorBase::processImagesOpenCL() {
  // Without a source nothing is copied or published, as on the CPU path.
  if (_srcImg == nullptr || _dstImg == nullptr) return;
  if (!same_image_bounds(_srcImg->getBounds(), _dstImg->getBounds()) || !packed_rgba_float(*_srcImg) ||
      !packed_rgba_float(*_dstImg)) {
    _instance.report_processor_error(
        "KavoDisplay: the OpenCL render needs an output buffer of the source's bounds, both RGBA float with rows of "
        "width x 16 bytes");
    OFX::throwSuiteStatusException(kOfxStatGPURenderFailed);
  }
  const OfxRectI& bounds = _srcImg->getBounds();
  const int width = bounds.x2 - bounds.x1;
  const int height = bounds.y2 - bounds.y1;
  if (width <= 0 || height <= 0) return;
  KavoDisplayFactory& factory = _instance.factory();
  // OpenCL renders come only from a host that supports them, to an effect that declared them: any other
  // handle the host passes as a queue is nothing the OpenCL runtime could be given safely.
  const auto* host = OFX::getImageEffectHostDescription();
  if (host == nullptr || !host->supportsOpenCLRender || !factory.opencl_declared()) {
    log()->error("KavoDisplayProcessorBase: the host enabled OpenCL rendering, which it does not support or the "
                 "effect did not declare");
    OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
  }
  // The probe of this machine's devices is asked here, at the first OpenCL render, and kept: a queue from a
  // host on a machine without any device is nothing the runtime could be given either.
  std::string no_device;
  const std::optional<bool> device = opencl_device_found(opencl_probe_wait, no_device);
  if (!device) {
    _instance.report_processor_error("KavoDisplay: the host enabled OpenCL rendering, but the OpenCL devices are "
                                     "still being looked for");
    OFX::throwSuiteStatusException(kOfxStatGPURenderFailed);
  }
  if (!*device) {
    _instance.report_processor_error(
        ("KavoDisplay: the host enabled OpenCL rendering on a machine without an OpenCL device: " + no_device).c_str());
    OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
  }
  OpenCLProcessor* ocl = factory.get_ocl_processor();
  if (ocl == nullptr) {
    _instance.report_processor_error("KavoDisplay: the host enabled OpenCL rendering, but OpenCL cannot be loaded");
    OFX::throwSuiteStatusException(kOfxStatGPURenderFailed);
  }
  auto queue = static_cast<cl_command_queue>(_pOpenCLCmdQ);
  auto source = static_cast<cl_mem>(_srcImg->getPixelData());
  auto output = static_cast<cl_mem>(_dstImg->getPixelData());
  const bool copied = ocl->copy_frame(queue, source, output, width, height, buffer, sizeof(buffer));
  _instance.report_processor_error(buffer);  // a failed copy, or a build log of the queue's new context
  if (!copied) OFX::throwSuiteStatusException(kOfxStatGPURenderFailed);
  buffer[0] = '\0';
  if (!_publication_allowed || _thumbnail) return;
  kavo::network::server_consumer* server = factory.get_server();
  if (server == nullptr) return;
  if (!server->has_clients() && !_first_render) return;
  const frame_view frame{reinterpret_cast<const float*>(output), width * 16, 4, width, height};
  const frame_options options = publication_options();
  // The copy is queued: a frame that cannot be published is not the render's failure.
  publish_gpu_frame(*ocl, queue, reinterpret_cast<const float*>(source), frame, *server, options);
}
