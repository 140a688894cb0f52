/*
 * Converts between binary32 and binary16 by taking sign, exponent and mantissa apart. Encoding
 * rounds in integer arithmetic; decoding needs no rounding, as a float holds every finite half
 * exactly.
 */
#include "system/luts/half_float.h"

#include <bit>
#include <cmath>

namespace kavo::system {

uint16_t float_to_half(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const auto sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
  const uint32_t exponent = (bits >> 23) & 0xFFu;
  uint32_t mantissa = bits & 0x7FFFFFu;
  if (exponent == 0xFFu) return static_cast<uint16_t>(sign | 0x7C00u | (mantissa != 0 ? 0x200u : 0u));
  // Moves the exponent from bias 127 to bias 15: 1.0f has 127, which gives 15 and the half 0x3C00.
  const int32_t half_exponent = static_cast<int32_t>(exponent) - 127 + 15;
  if (half_exponent >= 0x1F) return static_cast<uint16_t>(sign | 0x7C00u);
  if (half_exponent <= 0) {
    if (half_exponent < -10) return sign;  // below half the smallest subnormal
    mantissa |= 0x800000u;
    // At -10 the shift is 24 and leaves 0: exactly 2^-25 is then a tie and stays 0, while anything
    // above it rounds up to 1.
    const uint32_t shift = static_cast<uint32_t>(14 - half_exponent);
    uint32_t half_mantissa = mantissa >> shift;
    const uint32_t rest = mantissa & ((1u << shift) - 1u);
    const uint32_t halfway = 1u << (shift - 1u);
    if (rest > halfway || (rest == halfway && (half_mantissa & 1u) != 0)) ++half_mantissa;
    return static_cast<uint16_t>(sign | half_mantissa);
  }
  uint32_t half = (static_cast<uint32_t>(half_exponent) << 10) | (mantissa >> 13);
  const uint32_t rest = mantissa & 0x1FFFu;
  // 65520.0f is a tie on the odd 0x7BFF, so it goes up to 0x7C00.
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u) != 0)) ++half;  // a carry may reach infinity: right
  return static_cast<uint16_t>(sign | half);
}

float half_to_float(uint16_t half) {
  const float sign = (half & 0x8000u) != 0 ? -1.0f : 1.0f;
  const int exponent = (half >> 10) & 0x1F;
  const int mantissa = half & 0x3FF;
  if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
  if (exponent == 0x1F) return mantissa != 0 ? std::nanf("") : sign * INFINITY;
  return sign * std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
}

}  // namespace kavo::system
