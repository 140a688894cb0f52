#pragma once
// RGB-to-XYZ matrices from the chromaticities of a gamut's primaries and white point (SMPTE RP 177):
// RGB (1, 1, 1) maps to the white point with Y = 1, so the middle row holds the luma coefficients.
#include <glm/mat3x3.hpp>

namespace kavo::color {

// CIE x and y of red, green, blue and the white point, in that order.
struct rgb_chromaticities {
  float red_x, red_y;
  float green_x, green_y;
  float blue_x, blue_y;
  float white_x, white_y;
};

inline constexpr rgb_chromaticities rec709_chromaticities{0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f};

// No guard against a y of 0 or primaries on one line: callers pass real gamuts.
glm::mat3 rgb_to_xyz_from_chromaticities(const rgb_chromaticities& c);
const glm::mat3& rec709_rgb_to_xyz_matrix();

}  // namespace kavo::color
