#pragma once
// The processor of one render: the CPU copy of the source into the output, band by band on the host's
// threads, and once every band has joined, the frame's publication; or, in an OpenGL render, the same
// on the host's textures through GLProcessor; or, in an OpenCL render, on its buffers through
// OpenCLProcessor.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "OFX/src/RemoteProcessor.h"
#include "OFX/support/ofx_image.h"
#include "OFX/support/ofx_image_processor.h"
#include "OFX/support/ofx_texture.h"
#include "network/wire/wire_enums.h"

class KavoDisplayPluginOFX;

class KavoDisplayProcessorBase : public OFX::ImageProcessor {
 public:
  KavoDisplayProcessorBase(OFX::ImageEffect& effect, KavoDisplayPluginOFX& instance);

  void setSrcImg(OFX::Image* image) { _srcImg = image; }
  void setSrcTexture(OFX::Texture* texture) { _srcTexture = texture; }
  void set_options(bool client_connected, bool first_render, int scaling, kavo::network::fps fps, double time,
                   bool thumbnail, int stream_id, bool texture_sharing, bool right_eye);
  // Whether this render may publish at all (the plug-in is not unloading).
  void allow_publication(bool allowed) { _publication_allowed = allowed; }

  // The render's error text, cleared at the start of every render: renders never share one.
  char buffer[2048] = {};

 protected:
  // The OpenCL path (KavoDisplayProcessorOpenCL.cpp): the pass-through and the publication on the host's
  // cl_mem buffers, through OpenCLProcessor.
  void processImagesOpenCL() override;
  // CUDA has no processor here: a host that enables it anyway gets kOfxStatErrUnsupported.
  void processImagesCUDA() override;
  // The OpenGL path (KavoDisplayProcessorOpenGL.cpp): the pass-through and the publication on the
  // host's textures, through GLProcessor.
  void processImagesOpenGL() override;
  void postProcess() override;
  // Only 32-bit float frames are compacted.
  virtual bool publishes_frames() const = 0;
  // How this render's frame is published: the instance's settings for it, four floats a pixel.
  frame_options publication_options() const;
  // A GPU path's publication once its pass-through is done or queued: a frame that cannot be published
  // is counted, and an error text the processor left is reported; neither fails the render.
  void publish_gpu_frame(ProcessorBase& processor, void* queue, const float* source, const frame_view& frame,
                         kavo::network::server_consumer& server, const frame_options& options);

  OFX::Image* _srcImg = nullptr;
  OFX::Texture* _srcTexture = nullptr;
  KavoDisplayPluginOFX& _instance;
  bool _publication_allowed = false;
  bool _client_connected = false;
  bool _first_render = false;
  int _scaling = 0;
  kavo::network::fps _fps = kavo::network::fps::fps_none;
  double _time = 0.0;
  bool _thumbnail = false;
  int _stream_id = 0;
  bool _texture_sharing = false;
  bool _right_eye = false;
};

// The copy for one pixel type. Integer components taken to 0..1 floats (divided by `maxValue`) and back
// (multiplied, plus 0.5, truncated and clamped) come out unchanged, so a row is copied as its bytes;
// floats are copied bit for bit.
template <class PIX, int nComponents, int maxValue>
class KavoDisplayProcessor final : public KavoDisplayProcessorBase {
 public:
  using KavoDisplayProcessorBase::KavoDisplayProcessorBase;

 protected:
  void multiThreadProcessImages(OfxRectI window) override {
    if (_srcImg == nullptr || _dstImg == nullptr) return;
    const OfxRectI source = _srcImg->getBounds();
    const int x1 = std::max(window.x1, source.x1);
    const int x2 = std::min(window.x2, source.x2);
    if (x2 <= x1) return;
    const size_t bytes = static_cast<size_t>(x2 - x1) * nComponents * sizeof(PIX);
    for (int y = window.y1; y < window.y2; ++y) {
      if (_effect.abort()) break;
      void* to = _dstImg->getPixelAddress(x1, y);
      const void* from = _srcImg->getPixelAddress(x1, y);
      if (to != nullptr && from != nullptr) std::memcpy(to, from, bytes);
    }
  }

  bool publishes_frames() const override { return std::is_same_v<PIX, float>; }
};
