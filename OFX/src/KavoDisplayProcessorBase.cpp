#include "OFX/src/CpuProcessor.h"
#include "OFX/src/KavoDisplayFactory.h"
#include "OFX/src/KavoDisplayPluginOFX.h"
#include "OFX/src/KavoDisplayProcessor.h"
#include "OFX/support/ofx_exceptions.h"
#include "core/log/logger.h"

using kavo::core::log;

namespace {

bool covers(const OfxRectI& window, const OfxRectI& bounds) {
  return window.x1 <= bounds.x1 && window.y1 <= bounds.y1 && window.x2 >= bounds.x2 && window.y2 >= bounds.y2;
}

[[noreturn]] void refuse_gpu_path(const char* path) {
  log()->error("KavoDisplayProcessorBase: the host enabled {} rendering, which this build does not support", path);
  OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
}

}  // namespace

KavoDisplayProcessorBase::KavoDisplayProcessorBase(OFX::ImageEffect& effect, KavoDisplayPluginOFX& instance)
    : OFX::ImageProcessor(effect), _instance(instance) {}

void KavoDisplayProcessorBase::set_options(bool client_connected, bool first_render, int scaling,
                                           kavo::network::fps fps, double time, bool thumbnail, int stream_id,
                                           bool texture_sharing, bool right_eye) {
  _client_connected = client_connected;
  _first_render = first_render;
  _scaling = scaling;
  _fps = fps;
  _time = time;
  _thumbnail = thumbnail;
  _stream_id = stream_id;
  _texture_sharing = texture_sharing;
  _right_eye = right_eye;
  log()->debug("KavoDisplayProcessorBase::set_options stream={} texture_sharing={}", stream_id, texture_sharing);
}

frame_options KavoDisplayProcessorBase::publication_options() const {
  frame_options options;
  options.scaling = _scaling;
  options.fps = _fps;
  options.time = _time;
  options.thumbnail = _thumbnail;
  options.stream_id = _stream_id;
  options.bytes_per_pixel = 4;
  options.eye = _right_eye ? RemoteEye::right : RemoteEye::left;
  return options;
}

void KavoDisplayProcessorBase::publish_gpu_frame(ProcessorBase& processor, void* queue, const float* source,
                                                 const frame_view& frame, kavo::network::server_consumer& server,
                                                 const frame_options& options) {
  KavoDisplayFactory& factory = _instance.factory();
  try {
    factory.get_remote().process(processor, queue, source, frame, server, options, buffer, sizeof(buffer));
  } catch (const std::exception& e) {
    factory.count_failed_publication(e.what());
    return;
  } catch (...) {
    factory.count_failed_publication("an unknown exception");
    return;
  }
  if (buffer[0] != '\0') _instance.report_processor_error(buffer);
}

void KavoDisplayProcessorBase::processImagesCUDA() { refuse_gpu_path("CUDA"); }

// One publication per render, after every band has copied its rows (an aborted band included: the
// rows it did not reach keep what the host gave).
void KavoDisplayProcessorBase::postProcess() {
  if (!publishes_frames() || _srcImg == nullptr || _dstImg == nullptr || !_publication_allowed) return;
  if (_thumbnail) return;  // copied, never sent
  // The effect renders tiles: a window short of the whole image would publish a part-rendered frame.
  const OfxRectI bounds = _dstImg->getBounds();
  if (!covers(_renderWindow, bounds)) return;
  KavoDisplayFactory& factory = _instance.factory();
  kavo::network::server_consumer* server = factory.get_server();
  if (server == nullptr) return;
  if (!server->has_clients() && !_first_render) return;
  const frame_view output{static_cast<const float*>(_dstImg->getPixelAddress(bounds.x1, bounds.y1)),
                          _dstImg->getRowBytes(), _dstImg->getPixelComponentCount(), bounds.x2 - bounds.x1,
                          bounds.y2 - bounds.y1};
  const frame_options options = publication_options();
  char error[1024] = {};  // the CPU road's errors stay in the log
  // The copy is complete: a frame that cannot be published (no memory for its buffer, the host
  // refusing the compaction's threads) is not the render's failure.
  try {
    factory.get_remote().process(CpuProcessor::get_cpu_processor(), nullptr,
                                 static_cast<const float*>(_srcImg->getPixelData()), output, *server, options, error,
                                 sizeof(error));
  } catch (const std::exception& e) {  // a host call's failure says its status
    factory.count_failed_publication(e.what());
    return;
  } catch (...) {
    factory.count_failed_publication("an unknown exception");
    return;
  }
  if (error[0] != '\0') log()->debug("KavoDisplayProcessorBase::postProcess {}", error);
}
