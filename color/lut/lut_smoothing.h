#pragma once
// Smoothing of a 3D LUT lattice in OKLab: a separable, edge-preserving Gaussian whose radius moves from
// `radius_neutral` (grey points) to `radius_saturated` with the spread of a point's lattice coordinates,
// followed by a restore of every line that was monotonic in the input, so smoothing never folds a ramp.
//
// Lattices are N^3 points, red fastest, of 3 floats (channels below 4) or 4 (the fourth copied from the
// source). `src` and `dst` may be the same array. Radii are clamped to 0..5 lattice steps,
// `saturation_range` and `range_sigma` to 0..1 (`range_sigma` 0 turns the colour-difference weight off).
// Lattices of 16 points or more are filtered on up to one thread per hardware thread; a thread that
// cannot be started raises std::system_error to the caller.
#include <cstdint>

namespace kavo::color {

inline constexpr float default_range_sigma = 0.1f;

void smooth_lut(const float* src, float* dst, unsigned size, uint8_t channels, float radius_saturated,
                float radius_neutral, float saturation_range, float range_sigma);
void smooth_lut(const float* src, float* dst, unsigned size, uint8_t channels, float radius_saturated,
                float radius_neutral, float saturation_range);
// Four channels per point.
void smooth_lut(const float* src, float* dst, unsigned size, float radius_saturated, float radius_neutral,
                float saturation_range, float range_sigma);
void smooth_lut(const float* src, float* dst, unsigned size, float radius_saturated, float radius_neutral,
                float saturation_range);

}  // namespace kavo::color
