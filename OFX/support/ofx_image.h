#pragma once
// One image the host lent for the current action, given back when the object goes. Pixels are
// addressed from the data pointer, which points at the first pixel of the bounds' bottom row, and the
// row bytes, which hosts may pad or make negative (rows stored top first).
#include <cstddef>

#include "OFX/api/ofx_core.h"
#include "OFX/support/ofx_enums.h"
#include "OFX/support/ofx_property_set.h"

namespace OFX {

class Image {
 public:
  explicit Image(OfxPropertySetHandle props);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  const PropertySet& getPropertySet() const { return props_; }
  void* getPixelData() const { return data_; }
  const OfxRectI& getBounds() const { return bounds_; }
  const OfxRectI& getRegionOfDefinition() const { return rod_; }
  ptrdiff_t getRowBytes() const { return rowBytes_; }
  BitDepthEnum getPixelDepth() const { return depth_; }
  PixelComponentEnum getPixelComponents() const { return components_; }
  int getPixelComponentCount() const { return pixelComponentCount(components_); }
  int getPixelBytes() const { return bitDepthBytes(depth_) * getPixelComponentCount(); }
  FieldEnum getField() const { return field_; }

  // The pixel at (x, y) in the image's pixel coordinates; null outside the bounds.
  void* getPixelAddress(int x, int y) const;

 private:
  PropertySet props_;
  void* data_ = nullptr;
  OfxRectI bounds_{};
  OfxRectI rod_{};
  ptrdiff_t rowBytes_ = 0;
  BitDepthEnum depth_ = eBitDepthNone;
  PixelComponentEnum components_ = ePixelComponentNone;
  FieldEnum field_ = eFieldNone;
};

}  // namespace OFX
