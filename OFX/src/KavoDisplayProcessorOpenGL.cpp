// The OpenGL render path of one render: the host's textures of Source and Output, the pass-through copy
// on the host's context, then the publication through GLProcessor. The output must match the source
// (bounds, RGBA float, 2D textures): the copy and the compaction read and write whole textures, and a
// mismatch would have them touch texels the output does not have.
#include <epoxy/gl.h>

#include "OFX/api/ofx_gpu_render.h"
#include "OFX/src/GLProcessor.h"
#include "OFX/src/KavoDisplayFactory.h"
#include "OFX/src/KavoDisplayPluginOFX.h"
#include "OFX/src/KavoDisplayProcessor.h"
#include "OFX/support/ofx_exceptions.h"
#include "core/log/logger.h"

using kavo::core::log;

namespace {

bool same_bounds(const OfxRectI& a, const OfxRectI& b) {
  return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

bool rgba_float_2d(const OFX::Texture& texture) {
  return texture.getPixelDepth() == OFX::eBitDepthFloat && texture.getPixelComponents() == OFX::ePixelComponentRGBA &&
         texture.getTarget() == GL_TEXTURE_2D;
}

gl_texture_image image_of(const OFX::Texture& texture) {
  const OfxRectI& b = texture.getBounds();
  return gl_texture_image{texture.getIndex(), texture.getTarget(), b.x2 - b.x1, b.y2 - b.y1};
}

}  // namespace

void KavoDisplayProcessorBase::processImagesOpenGL() {
  // Without a source nothing is copied or published, as on the CPU path.
  if (_srcTexture == nullptr || _dstTexture == nullptr) return;
  if (!same_bounds(_srcTexture->getBounds(), _dstTexture->getBounds()) || !rgba_float_2d(*_srcTexture) ||
      !rgba_float_2d(*_dstTexture)) {
    _instance.report_processor_error(
        "KavoDisplay: the OpenGL render needs an output texture of the source's bounds, both RGBA float 2D textures");
    OFX::throwSuiteStatusException(kOfxStatGPURenderFailed);
  }
  const gl_texture_image source = image_of(*_srcTexture);
  const gl_texture_image output = image_of(*_dstTexture);
  if (source.width <= 0 || source.height <= 0) return;
  KavoDisplayFactory& factory = _instance.factory();
  GLProcessor* gl = factory.get_gl_processor();
  if (gl == nullptr) OFX::throwSuiteStatusException(kOfxStatGPURenderFailed);  // unloading
  if (!gl->copy_frame(source, output, buffer, sizeof(buffer))) {
    _instance.report_processor_error(buffer);
    OFX::throwSuiteStatusException(kOfxStatGPURenderFailed);
  }
  if (!_publication_allowed || _thumbnail) return;
  kavo::network::server_consumer* server = factory.get_server();
  if (server == nullptr) return;
  if (!server->has_clients() && !_first_render && !_texture_sharing) return;
  gl_render_call call;
  call.texture_sharing = _texture_sharing;
  const frame_view frame{as_frame_pixels(output), 0, 4, output.width, output.height};
  const frame_options options = publication_options();
  // The copy is done: a frame that cannot be published is not the render's failure.
  publish_gpu_frame(*gl, &call, as_frame_pixels(source), frame, *server, options);
}
