/*
 * Wraps a host image: the constructor reads all its properties once, the getters serve these
 * copies, and the destructor returns the image. Pixel addresses are then worked out without asking
 * the host again.
 */
#include "OFX/support/ofx_image.h"

#include "OFX/api/ofx_image_effect.h"
#include "OFX/support/ofx_suites.h"

namespace OFX {
namespace {

OfxRectI read_rect(const PropertySet& props, const char* name, bool throwOnFailure) {
  return OfxRectI{props.propGetInt(name, 0, throwOnFailure), props.propGetInt(name, 1, throwOnFailure),
                  props.propGetInt(name, 2, throwOnFailure), props.propGetInt(name, 3, throwOnFailure)};
}

void release_image(OfxPropertySetHandle props) {
  if (suites().imageEffect != nullptr) suites().imageEffect->clipReleaseImage(props);
}

}  // namespace

Image::Image(OfxPropertySetHandle props) : props_(props) {
  try {
    data_ = props_.propGetPointer(kOfxImagePropData);
    bounds_ = read_rect(props_, kOfxImagePropBounds, true);
    // Only a full set of four ints is used; otherwise the image's own bounds stand in.
    rod_ = props_.propGetDimension(kOfxImagePropRegionOfDefinition, false) == 4
               ? read_rect(props_, kOfxImagePropRegionOfDefinition, false)
               : bounds_;
    rowBytes_ = props_.propGetInt(kOfxImagePropRowBytes);
    depth_ = mapBitDepthStringToEnum(props_.propGetString(kOfxImageEffectPropPixelDepth));
    components_ = mapPixelComponentStringToEnum(props_.propGetString(kOfxImageEffectPropComponents));
    field_ = mapFieldStringToEnum(props_.propGetString(kOfxImagePropField, 0, false));
  } catch (...) {
    // The destructor does not run for a constructor that throws: the host still gets its image back.
    release_image(props);
    throw;
  }
}

Image::~Image() { release_image(props_.propSetHandle()); }

void* Image::getPixelAddress(int x, int y) const {
  // The upper edges are exclusive: bounds from 0 to 1920 accept x up to 1919.
  if (data_ == nullptr || x < bounds_.x1 || x >= bounds_.x2 || y < bounds_.y1 || y >= bounds_.y2) return nullptr;
  // Widened before multiplying, so large images do not overflow int. With row bytes of -7680, the
  // second row above y1 lies at -15360.
  auto* row = static_cast<unsigned char*>(data_) + static_cast<ptrdiff_t>(y - bounds_.y1) * rowBytes_;
  return row + static_cast<ptrdiff_t>(x - bounds_.x1) * getPixelBytes();
}

}  // namespace OFX
