/*
 * Writes the plug-in's declarations for a clip into the host's property set. Flags go in as 1 or 0
 * at index 0, with false as the last argument because a host may lack the property.
 */
#include "OFX/support/ofx_clip_descriptor.h"

#include "OFX/api/ofx_image_effect.h"

namespace OFX {

void ClipDescriptor::addSupportedComponent(PixelComponentEnum components) {
  // Appends, so each call adds one component to those already declared.
  props_.propAppendString(kOfxImageEffectPropSupportedComponents, mapPixelComponentEnumToString(components));
}

void ClipDescriptor::setTemporalClipAccess(bool access) {
  props_.propSetInt(kOfxImageEffectPropTemporalClipAccess, access ? 1 : 0, 0, false);
}

void ClipDescriptor::setSupportsTiles(bool tiles) {
  props_.propSetInt(kOfxImageEffectPropSupportsTiles, tiles ? 1 : 0, 0, false);
}

void ClipDescriptor::setIsMask(bool mask) { props_.propSetInt(kOfxImageClipPropIsMask, mask ? 1 : 0, 0, false); }

void ClipDescriptor::setOptional(bool optional) {
  props_.propSetInt(kOfxImageClipPropOptional, optional ? 1 : 0, 0, false);
}

}  // namespace OFX
