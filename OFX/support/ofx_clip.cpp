/*
 * Answers questions about a clip by reading its property set at each call, so nothing is cached
 * and a change by the host shows up at once. Images and textures come from the host's suites and
 * are handed to the caller in owning objects.
 */
#include "OFX/support/ofx_clip.h"

#include "OFX/api/ofx_host_extensions.h"
#include "OFX/support/ofx_exceptions.h"
#include "OFX/support/ofx_suites.h"

namespace OFX {

BitDepthEnum Clip::getPixelDepth() const {
  return mapBitDepthStringToEnum(props_.propGetString(kOfxImageEffectPropPixelDepth));
}

PixelComponentEnum Clip::getPixelComponents() const {
  return mapPixelComponentStringToEnum(props_.propGetString(kOfxImageEffectPropComponents));
}

FieldEnum Clip::getFieldOrder() const {
  return mapFieldStringToEnum(props_.propGetString(kOfxImageClipPropFieldOrder, 0, false));
}

bool Clip::isConnected() const { return props_.propGetInt(kOfxImageClipPropConnected, 0, false) != 0; }

std::optional<bool> Clip::thumbnailFlag() const {
  // An absent property must stay distinct from a 0, which is a real answer of no.
  if (props_.propGetDimension(kOfxImageClipPropThumbnail, false) < 1) return std::nullopt;
  return props_.propGetInt(kOfxImageClipPropThumbnail, 0, false) != 0;
}

std::unique_ptr<Image> Clip::fetchImage(double time) const {
  OfxPropertySetHandle image = nullptr;
  if (imageEffectSuite().clipGetImage(handle_, time, nullptr, &image) != kOfxStatOK || image == nullptr) return nullptr;
  // From here the Image owns the handle and gives it back to the host when destroyed.
  return std::make_unique<Image>(image);
}

std::unique_ptr<Texture> Clip::loadTexture(double time, const char* format) const {
  const auto* suite = suites().openGLRender;
  // A missing suite throws, since null already means that there is no image.
  if (suite == nullptr || suite->clipLoadTexture == nullptr) throwSuiteStatusException(kOfxStatErrMissingHostFeature);
  OfxPropertySetHandle texture = nullptr;
  if (suite->clipLoadTexture(handle_, time, format, nullptr, &texture) != kOfxStatOK || texture == nullptr)
    return nullptr;
  return std::make_unique<Texture>(texture);
}

}  // namespace OFX
