#pragma once
// IEEE 754 binary16 from binary32, for textures stored as half floats: GL is handed 2-byte
// components, so 32-bit values must be converted before the upload.
#include <cstdint>

namespace kavo::system {

// Round to nearest, ties to even; overflow gives infinity, NaN stays NaN.
uint16_t float_to_half(float value);
float half_to_float(uint16_t half);

}  // namespace kavo::system
