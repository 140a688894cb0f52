#pragma once
// Hue arithmetic in turns shared by the colour-space transforms.
#include <cmath>

#include <glm/vec2.hpp>

namespace kavo::color::hue_math {

inline constexpr float wheel_radius = 0.425f;  // saturation 1 on the hue wheel
inline constexpr float pi = 3.14159265358979f;
inline constexpr float two_pi = 6.28318530717959f;

// x minus its integer part, keeping the sign of x: frac(-0.25) = -0.25.
inline float frac(float x) { return x - std::trunc(x); }
// frac(x), plus 1 when negative: into [0, 1).
inline float wrap(float x) {
  const float f = frac(x);
  return f < 0.0f ? f + 1.0f : f;
}
// Into [lo, hi], and not-a-number to lo: chart positions come from a user's pointer and a caller's
// remapper, and a NaN must not reach the range checks behind the clamps.
inline float clamp_nan(float x, float lo, float hi) { return std::fmin(std::fmax(x, lo), hi); }
inline glm::vec2 clamp_unit(const glm::vec2& p) { return {clamp_nan(p.x, 0.0f, 1.0f), clamp_nan(p.y, 0.0f, 1.0f)}; }
inline float opposite(float h) { return frac(clamp_nan(h, 0.0f, 1.0f) + 0.5f); }
// Circular distance of two hues.
inline float distance(float a, float b) {
  const float d = std::fabs(a - b);
  return d > 0.5f ? 1.0f - d : d;
}

}  // namespace kavo::color::hue_math
