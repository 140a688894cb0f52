/*
 * Carries one render from the host's call to the processor that does the work. The output clip's
 * depth and component count pick the processor type, the images or textures are fetched and
 * checked against that choice, and the parameter values at the render's time are handed over
 * before processing starts. A render that cannot go on leaves by a status exception. Renders of
 * one instance may overlap, so each keeps its processor and pictures in locals, and the flags they
 * share are atomic.
 */
#include "OFX/src/KavoDisplayPluginOFX.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "OFX/src/GLProcessor.h"
#include "OFX/src/KavoDisplayFactory.h"
#include "OFX/src/KavoDisplayProcessor.h"
#include "OFX/src/host_feature_notes.h"
#include "OFX/src/host_sandbox.h"
#include "OFX/src/plugin_texts.h"
#include "OFX/src/render_eye_statistics.h"
#include "OFX/support/ofx_exceptions.h"
#include "core/log/logger.h"
#include "network/zmq/steady_time.h"

using kavo::core::log;

namespace {

constexpr const char* wrong_depth_message = "OFX Host gave image with wrong depth or components";
constexpr const char* wrong_field_message = "OFX Host gave image with wrong scale or field properties";

template <class ImageOrTexture>
bool field_mismatch(const ImageOrTexture& image, const OFX::RenderArguments& args) {
  // An image marked eFieldNone suits a render of any field; one marked with a field must match the
  // field being rendered.
  return image.getField() != OFX::eFieldNone && image.getField() != args.fieldToRender;
}

// Every row is copied and read whole: rows shorter than the bounds' width of pixels would take the
// copy past the host's buffer.
bool rows_hold_the_width(const OFX::Image& image) {
  const OfxRectI& bounds = image.getBounds();
  // Widened to 64 bits before the subtraction, so extreme bounds cannot overflow; inverted bounds
  // count as width 0.
  const int64_t width = std::max<int64_t>(0, static_cast<int64_t>(bounds.x2) - bounds.x1);
  const int64_t row_bytes = image.getRowBytes();
  // Row bytes may be negative when rows run the other way in memory, so the magnitude is compared.
  // For 1920 pixels of 16 bytes, 30720 and -30720 pass and 30000 fails.
  return (row_bytes < 0 ? -row_bytes : row_bytes) >= width * image.getPixelBytes();
}

// Components per pixel of the images the effect copies; 0 for components it does not know, whose
// pixel size it cannot tell.
int component_count(OFX::PixelComponentEnum components) {
  switch (components) {
    case OFX::ePixelComponentRGBA: return 4;
    case OFX::ePixelComponentRGB: return 3;
    case OFX::ePixelComponentAlpha: return 1;
    default: return 0;
  }
}

}  // namespace

KavoDisplayPluginOFX::KavoDisplayPluginOFX(OfxImageEffectHandle handle, KavoDisplayFactory& factory)
    : KavoDisplayOFXBase(handle, factory) {
  log()->debug("KavoDisplayPluginOFX {}", product_label());
}

KavoDisplayPluginOFX::~KavoDisplayPluginOFX() { log()->info("~KavoDisplayPluginOFX() {}", product_label()); }

// Turns the run-time component count into a template argument. The processor lives on the stack
// for this render alone and takes the instance twice: as the effect, and as the owner of the
// factory and the error report. A count of 0, for unknown components, ends in the unsupported
// status.
template <class PIX, int maxValue>
void KavoDisplayPluginOFX::render_depth(int components, const OFX::RenderArguments& args) {
  switch (components) {
    case 1: {
      KavoDisplayProcessor<PIX, 1, maxValue> processor(*this, *this);
      setupAndProcess(processor, args);
      break;
    }
    case 4: {
      KavoDisplayProcessor<PIX, 4, maxValue> processor(*this, *this);
      setupAndProcess(processor, args);
      break;
    }
    case 3: {
      KavoDisplayProcessor<PIX, 3, maxValue> processor(*this, *this);
      setupAndProcess(processor, args);
      break;
    }
    default: OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
  }
}

void KavoDisplayPluginOFX::render(const OFX::RenderArguments& args) {
  if (m_dstClip == nullptr) OFX::throwSuiteStatusException(kOfxStatFailed);
  const int count = component_count(m_dstClip->getPixelComponents());
  switch (m_dstClip->getPixelDepth()) {
    case OFX::eBitDepthUByte: render_depth<unsigned char, 255>(count, args); break;
    case OFX::eBitDepthUShort: render_depth<unsigned short, 65535>(count, args); break;
    // The one depth whose frames are published; the integer depths are only copied.
    case OFX::eBitDepthFloat: render_depth<float, 1>(count, args); break;
    default: OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
  }
}

// The output as its clip describes it, rendered for this field, or the render fails with a message the
// host shows; the same for a CPU image and for an OpenGL texture.
template <class ImageOrTexture>
void KavoDisplayPluginOFX::refuse_output_unlike_its_clip(const ImageOrTexture& output, const OFX::RenderArguments& args) {
  if (output.getPixelDepth() != m_dstClip->getPixelDepth() ||
      output.getPixelComponents() != m_dstClip->getPixelComponents()) {
    // Set before the throw, which ends the render.
    setPersistentMessage(OFX::Message::eMessageError, "", wrong_depth_message);
    OFX::throwSuiteStatusException(kOfxStatFailed);
  }
  refuse_other_field(output, args);
}

template <class ImageOrTexture>
void KavoDisplayPluginOFX::refuse_other_field(const ImageOrTexture& picture, const OFX::RenderArguments& args) {
  if (!field_mismatch(picture, args)) return;
  setPersistentMessage(OFX::Message::eMessageError, "", wrong_field_message);
  OFX::throwSuiteStatusException(kOfxStatFailed);
}

void KavoDisplayPluginOFX::setupAndProcess(KavoDisplayProcessorBase& processor, const OFX::RenderArguments& args) {
  processor.buffer[0] = '\0';
  // OpenCL and CUDA renders take the image path below even if OpenGL is enabled too.
  if (args.isEnabledOpenGLRender && !args.isEnabledOpenCLRender && !args.isEnabledCudaRender) {
    setupOpenGL(processor, args);
    return;
  }
  std::unique_ptr<OFX::Image> output = m_dstClip->fetchImage(args.time);
  if (!output) OFX::throwSuiteStatusException(kOfxStatFailed);
  // The processor type was chosen from the clip, so an image of another depth or component count
  // would be copied with the wrong pixel size.
  refuse_output_unlike_its_clip(*output, args);
  if (!rows_hold_the_width(*output)) OFX::throwSuiteStatusException(kOfxStatErrImageFormat);
  std::unique_ptr<OFX::Image> source;
  // Without a connected source the pointer stays null, and the CPU path then neither copies nor
  // publishes.
  if (m_srcClip != nullptr && m_srcClip->isConnected()) source = m_srcClip->fetchImage(args.time);
  if (source) {
    refuse_other_field(*source, args);
    // The copy uses one pixel size for both images, so a byte source under a float output would be
    // read past its rows.
    if (source->getPixelDepth() != output->getPixelDepth() ||
        source->getPixelComponents() != output->getPixelComponents() || !rows_hold_the_width(*source))
      OFX::throwSuiteStatusException(kOfxStatErrImageFormat);
  }
  const bool thumbnail = rendering_thumbnail();
  // The processor gets bare pointers; the images stay owned here until processing has returned.
  processor.setDstImg(output.get());
  processor.setSrcImg(source.get());
  configureAndProcess(processor, args, thumbnail);
}

// The textures live until the render returns, whichever way it ends: each is given back as it goes.
void KavoDisplayPluginOFX::setupOpenGL(KavoDisplayProcessorBase& processor, const OFX::RenderArguments& args) {
  std::unique_ptr<OFX::Texture> output = m_dstClip->loadTexture(args.time);
  if (!output) OFX::throwSuiteStatusException(kOfxStatFailed);
  refuse_output_unlike_its_clip(*output, args);
  std::unique_ptr<OFX::Texture> source;
  if (m_srcClip != nullptr && m_srcClip->isConnected()) source = m_srcClip->loadTexture(args.time);
  if (source) {
    refuse_other_field(*source, args);
    // The row-length check made for images has no counterpart, as no Image is handed to the
    // processor on this path.
    if (source->getPixelDepth() != output->getPixelDepth() ||
        source->getPixelComponents() != output->getPixelComponents())
      OFX::throwSuiteStatusException(kOfxStatErrImageFormat);
  }
  const bool thumbnail = rendering_thumbnail();
  processor.setDstTexture(output.get());
  processor.setSrcTexture(source.get());
  configureAndProcess(processor, args, thumbnail);
}

bool KavoDisplayPluginOFX::rendering_thumbnail() const {
  if (m_srcClip == nullptr) return false;
  const std::optional<bool> thumbnail = m_srcClip->thumbnailFlag();
  // A missing flag is told apart from a false one: it is noted, then treated as false, so the
  // frame is not held back as a thumbnail.
  if (!thumbnail) note_clip_without_thumbnail_flag();
  return thumbnail.value_or(false);
}

void KavoDisplayPluginOFX::configureAndProcess(KavoDisplayProcessorBase& processor, const OFX::RenderArguments& args,
                                               bool thumbnail) {
  // Animated parameters: the value at this render's time.
  const int stream_id = m_streamId != nullptr ? m_streamId->getValueAtTime(args.time) : 0;
  const int fps = m_fpsMode != nullptr ? m_fpsMode->getValueAtTime(args.time) : 0;
  // Falls back to index 1 when the parameter is missing, where the stream and the frame rate fall
  // back to 0.
  const int scaling = m_scalingMode != nullptr ? m_scalingMode->getValueAtTime(args.time) : 1;
  // A sandboxed host turns sharing off whatever the parameter says.
  const bool texture_sharing =
      !host_is_sandboxed() && m_useTextureSharing != nullptr && m_useTextureSharing->getValueAtTime(args.time);

  if (!args.eyeToRenderProvided) note_render_without_eye();
  count_render_eye(args.eyeToRender, args.eyeToRenderProvided, args.time, thumbnail);
  // The exchange returns the old value, so of two renders arriving together exactly one sees 0.
  // The CPU path publishes that first render's frame even when the server has no clients.
  const bool first_render = m_rendered_once.exchange(1) == 0;
  // Eye 1 is the right eye; any other value is sent as the left.
  processor.set_options(m_client_connected.load() != 0, first_render, scaling, static_cast<kavo::network::fps>(fps),
                        args.time, thumbnail, stream_id, texture_sharing, args.eyeToRender == 1);
  processor.setGPURenderArgs(args);
  // Publication later compares this window with the output's bounds, so that a tile is not sent as
  // a whole frame.
  processor.setRenderWindow(args.renderWindow);

  // Held by name until this function returns or throws, so unload can wait for the processing
  // below. A refused ticket stops only the publication; the pass-through still runs.
  const KavoDisplayFactory::publication_ticket ticket = m_factory.begin_publication();
  processor.allow_publication(ticket.allowed());
  processor.process();
}

void KavoDisplayPluginOFX::contextAttached() {
  if (GLProcessor* gl = m_factory.get_gl_processor()) gl->context_attached();
}

void KavoDisplayPluginOFX::contextDetached() {
  // Passing false keeps a detach from creating a processor merely to tell it that the context is
  // gone.
  if (GLProcessor* gl = m_factory.get_gl_processor(false)) gl->context_detached();
}

void KavoDisplayPluginOFX::report_processor_error(const char* text) {
  if (text == nullptr || text[0] == '\0') return;
  const std::string message(text);
  // Logging and posting are decided separately: a repeated text may be due for the log without
  // being posted again. With a log count of 5, one line stands for five occurrences.
  const processor_error_posts::decision what = m_error_posts.occur(message, kavo::network::steady_now_ns());
  if (what.log_count > 0) log()->error("{} ({} times since the last report)", message, what.log_count);
  if (what.post) sendMessage(OFX::Message::eMessageError, "", message);
}
