#pragma once
// One clip image the host lent as an OpenGL texture of its current context (the OpenGL render suite's
// clipLoadTexture), given back with clipFreeTexture when the object goes, on every path. The Output
// clip's texture is the render target the host has bound. Rows count from the image's bottom row, as
// an image's do.
#include <cstdint>
#include <memory>

#include "OFX/api/ofx_core.h"
#include "OFX/api/ofx_image_effect.h"
#include "OFX/support/ofx_enums.h"
#include "OFX/support/ofx_property_set.h"

namespace OFX {

class Texture {
 public:
  // Takes the handle: it is freed even when reading its properties fails (which throws).
  explicit Texture(OfxPropertySetHandle props);
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  const PropertySet& getPropertySet() const { return props_; }
  uint32_t getIndex() const { return index_; }    // the texture name
  uint32_t getTarget() const { return target_; }  // GL_TEXTURE_2D, say
  const OfxRectI& getBounds() const { return bounds_; }
  BitDepthEnum getPixelDepth() const { return depth_; }
  PixelComponentEnum getPixelComponents() const { return components_; }
  FieldEnum getField() const { return field_; }

 private:
  PropertySet props_;
  uint32_t index_ = 0;
  uint32_t target_ = 0;
  OfxRectI bounds_{};
  BitDepthEnum depth_ = eBitDepthNone;
  PixelComponentEnum components_ = ePixelComponentNone;
  FieldEnum field_ = eFieldNone;
};

}  // namespace OFX
