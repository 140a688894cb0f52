#pragma once
// A display or file profile baked into a 3D LUT: every lattice point passed through an ICC transform.
#include "color/icc/icc_transform.h"
#include "color/lut/lut.h"

namespace kavo::color {

// Fills `out` with the n-point identity lattice run through `transform`, which must be in RGB float
// format. The lattice goes through Little CMS in one call over a second buffer, so the cost is the
// transform itself plus one identity fill.
// False (one log line) when the transform is unusable or n is outside 2..256; `out` is then empty.
bool make_profile_lut(const icc_transform& transform, unsigned n, lut& out);

}  // namespace kavo::color
