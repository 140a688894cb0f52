#pragma once
// The entry point of the colour-space transforms.
#include <memory>

#include "color/spaces/color_transform.h"

namespace kavo::color::color_transform_utils {

// The transform of `kind` with its chart fields set. Kinds 0 to 8 give their own class; any other kind
// (xyz, lab and lch included) gives an HSP transform, as stored picker settings expect. The XYZ, Lab and
// LCh transforms are made directly from their classes.
std::unique_ptr<color_transform> create(color_space kind, float center_hue, float line_hue, float tolerance,
                                        bool falloff, float rotation);

}  // namespace kavo::color::color_transform_utils
