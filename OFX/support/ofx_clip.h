#pragma once
// A clip of an effect instance.
#include <memory>
#include <optional>
#include <string>

#include "OFX/api/ofx_image_effect.h"
#include "OFX/support/ofx_enums.h"
#include "OFX/support/ofx_image.h"
#include "OFX/support/ofx_property_set.h"
#include "OFX/support/ofx_texture.h"

namespace OFX {

class Clip {
 public:
  Clip(std::string name, OfxImageClipHandle handle, OfxPropertySetHandle props)
      : name_(std::move(name)), handle_(handle), props_(props) {}
  Clip(const Clip&) = delete;
  Clip& operator=(const Clip&) = delete;

  const std::string& name() const { return name_; }
  const PropertySet& getPropertySet() const { return props_; }
  BitDepthEnum getPixelDepth() const;
  PixelComponentEnum getPixelComponents() const;
  FieldEnum getFieldOrder() const;
  bool isConnected() const;
  // Whether the host renders a thumbnail through this clip: one host's own property, empty where the
  // host lacks it.
  std::optional<bool> thumbnailFlag() const;

  // The clip's image at `time`; null when the host has none.
  std::unique_ptr<Image> fetchImage(double time) const;
  // The clip's image at `time` as a texture of the host's current context (an OpenGL render); null
  // when the host has no image. A host without the OpenGL render suite ends the action with
  // kOfxStatErrMissingHostFeature. `format` null: the depth the plug-in declared.
  std::unique_ptr<Texture> loadTexture(double time, const char* format = nullptr) const;

 private:
  std::string name_;
  OfxImageClipHandle handle_;
  PropertySet props_;
};

}  // namespace OFX
