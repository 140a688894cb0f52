#pragma once
// Included ahead of every file of the test bundle's support library: the effect's grouping goes out
// under a name one letter short, which no standard host knows. The shipped bundle never sees this file.
#include "OFX/api/ofx_image_effect.h"

#undef kOfxImageEffectPluginPropGrouping
#define kOfxImageEffectPluginPropGrouping "OfxImageEffectPluginPropGroupin"
