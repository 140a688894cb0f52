/*
 * Wraps a texture's property set: the constructor reads and checks it once, the getters serve the
 * stored values, and the destructor gives the handle back through the OpenGL render suite. The
 * free is skipped when that suite is null, so textures have to go before clearSuites.
 */
#include "OFX/support/ofx_texture.h"

#include "OFX/api/ofx_gpu_render.h"
#include "OFX/support/ofx_exceptions.h"
#include "OFX/support/ofx_suites.h"

namespace OFX {
namespace {

void free_texture(OfxPropertySetHandle props) {
  if (props != nullptr && suites().openGLRender != nullptr && suites().openGLRender->clipFreeTexture != nullptr)
    suites().openGLRender->clipFreeTexture(props);
}

}  // namespace

Texture::Texture(OfxPropertySetHandle props) : props_(props) {
  try {
    const int index = props_.propGetInt(kOfxImageEffectPropOpenGLTextureIndex);
    const int target = props_.propGetInt(kOfxImageEffectPropOpenGLTextureTarget);
    // Names and targets are unsigned in GL: a negative one is no texture.
    if (index <= 0 || target <= 0) throwSuiteStatusException(kOfxStatErrBadHandle);
    index_ = static_cast<uint32_t>(index);
    target_ = static_cast<uint32_t>(target);
    bounds_ = OfxRectI{props_.propGetInt(kOfxImagePropBounds, 0), props_.propGetInt(kOfxImagePropBounds, 1),
                       props_.propGetInt(kOfxImagePropBounds, 2), props_.propGetInt(kOfxImagePropBounds, 3)};
    depth_ = mapBitDepthStringToEnum(props_.propGetString(kOfxImageEffectPropPixelDepth));
    components_ = mapPixelComponentStringToEnum(props_.propGetString(kOfxImageEffectPropComponents));
    // The one optional property here: when the host lacks it, an empty string is mapped, while a
    // failed read of the others throws.
    field_ = mapFieldStringToEnum(props_.propGetString(kOfxImagePropField, 0, false));
  } catch (...) {
    // A destructor does not run for an object whose constructor threw, so the handle is freed here
    // before the exception goes on.
    free_texture(props);
    throw;
  }
}

Texture::~Texture() { free_texture(props_.propSetHandle()); }

}  // namespace OFX
