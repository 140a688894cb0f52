/*
 * Ties a clip's name to the property set that its setters write through to; no declared value is
 * kept in the object itself.
 */
#pragma once
// A clip as the plug-in declares it in one context.
#include <string>

#include "OFX/support/ofx_enums.h"
#include "OFX/support/ofx_property_set.h"

namespace OFX {

class ClipDescriptor {
 public:
  ClipDescriptor(std::string name, OfxPropertySetHandle props) : name_(std::move(name)), props_(props) {}
  // Deleting the copies also suppresses the implicit moves, so a descriptor stays where it was
  // built and is passed by reference or pointer.
  ClipDescriptor(const ClipDescriptor&) = delete;
  ClipDescriptor& operator=(const ClipDescriptor&) = delete;

  const std::string& getName() const { return name_; }
  const PropertySet& getPropertySet() const { return props_; }

  void addSupportedComponent(PixelComponentEnum components);
  void setTemporalClipAccess(bool access);
  void setSupportsTiles(bool tiles);
  void setIsMask(bool mask);
  void setOptional(bool optional);

 private:
  std::string name_;
  PropertySet props_;
};

}  // namespace OFX
