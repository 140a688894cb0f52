/*
 * Finds how much of each primary adds up to the white point and scales the matrix columns by those
 * amounts.
 */
#include "color/ycbcr/rgb_to_xyz.h"

#include <glm/vec3.hpp>

namespace kavo::color {
namespace {

// Scaled to Y = 1: white at 0.3127, 0.3290 gives about (0.9505, 1, 1.089).
glm::vec3 xyz_of(float x, float y) { return {x / y, 1.0f, (1.0f - x - y) / y}; }

float det(const glm::vec3& c0, const glm::vec3& c1, const glm::vec3& c2) {
  return c0.x * (c1.y * c2.z - c2.y * c1.z) - c1.x * (c0.y * c2.z - c2.y * c0.z) + c2.x * (c0.y * c1.z - c1.y * c0.z);
}

}  // namespace

glm::mat3 rgb_to_xyz_from_chromaticities(const rgb_chromaticities& c) {
  const glm::vec3 r = xyz_of(c.red_x, c.red_y);
  const glm::vec3 g = xyz_of(c.green_x, c.green_y);
  const glm::vec3 b = xyz_of(c.blue_x, c.blue_y);
  const glm::vec3 w = xyz_of(c.white_x, c.white_y);
  // Cramer's rule for P S = W, with the primaries as the columns of P.
  const float d = det(r, g, b);
  // Each scale comes from putting the white in place of that primary's column.
  const float sr = det(w, g, b) / d;
  const float sg = det(r, w, b) / d;
  const float sb = det(r, g, w) / d;
  return glm::mat3(r * sr, g * sg, b * sb);
}

const glm::mat3& rec709_rgb_to_xyz_matrix() {
  // Built on the first call, then shared by reference.
  static const glm::mat3 matrix = rgb_to_xyz_from_chromaticities(rec709_chromaticities);
  return matrix;
}

}  // namespace kavo::color
