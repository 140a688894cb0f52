#pragma once
// Loading a LUT slot's values and making the texture the LUT pass samples: 3D (size^3) or 2D (size x 1),
// RGBA32F or RGBA16F, clamped edges; a 3D texture filters nearest with point sampling (the tetrahedral
// program), a 1D one always linearly.
#include "system/gpu/texture_desc.h"
#include "system/luts/lut_desc.h"

namespace kavo::system {

// Fills the slot's values from its path (or an identity lattice for an empty path and a 3D type).
// False (one warning) for a missing or malformed file, a type other than the wanted one, a size the
// GPU cannot take, or memory that cannot be had; never throws.
bool create_lut(lut_data* slot);

// The description of the slot's texture, without data.
texture_desc lut_texture_desc(const lut_desc& desc);

// A new texture of the slot's values (half floats converted first); 0 (one warning) when the size is
// above the device's limit or the texture could not be made. Main thread, context current.
texture create_lut_texture(lut_data* slot);

}  // namespace kavo::system
