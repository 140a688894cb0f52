#pragma once
/* Properties that some hosts add to the standard. A host without them leaves them unset, and readers
 * take the default. */

/* int on the render action's arguments: 1 = the right eye of a stereo render, anything else left or mono */
#define kOfxImageEffectPropEyeToRender "OfxImageEffectPropEyeToRender"

/* int on a clip: 1 while the host renders a thumbnail through it. The value is spelt with its "k". */
#define kOfxImageClipPropThumbnail "kOfxImageClipPropThumbnail"
