/*
 * Converts colours through linear light: RGB is decoded, multiplied into XYZ and scaled to 100,
 * and Lab is then computed from XYZ relative to the white point. Each direction undoes the other's
 * steps in reverse order, so RGB reaches Lab by way of XYZ.
 */
#include "color/spaces/cie_conversions.h"

#include <cmath>

#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "color/transfer/transfer_functions.h"
#include "color/ycbcr/rgb_to_xyz.h"

namespace kavo::color::cie {
namespace {

constexpr float epsilon = 0.008856452f;  // (6/29)^3
constexpr float kappa = 903.2963f;       // (29/3)^3
const glm::vec3 white{95.047f, 100.0f, 108.883f};

// The cube root gives way to a straight line near zero, where its slope would grow without bound.
// Both pieces give about 0.2069 (6/29) at epsilon, so there is no step.
float lab_f(float t) { return t > epsilon ? std::cbrt(t) : 7.7870374f * t + 0.13793103f; }

float lab_f_inverse(float f) {
  const float cube = f * f * f;
  return cube > epsilon ? cube : (116.0f * f - 16.0f) / kappa;
}

// Inverted once, on first use, from the forward matrix itself, so the two directions cannot drift
// apart.
const glm::mat3& xyz_to_rec709_matrix() {
  static const glm::mat3 inverse = glm::inverse(rec709_rgb_to_xyz_matrix());
  return inverse;
}

}  // namespace

glm::vec3 rgb_to_xyz100(const glm::vec3& rgb) {
  return 100.0f * (rec709_rgb_to_xyz_matrix() * transfer_functions::srgb_to_linear(rgb));
}

glm::vec3 xyz100_to_rgb(const glm::vec3& xyz) {
  return transfer_functions::linear_to_srgb(xyz_to_rec709_matrix() * (xyz / 100.0f));
}

glm::vec3 xyz100_to_lab(const glm::vec3& xyz) {
  const float fx = lab_f(xyz.x / white.x), fy = lab_f(xyz.y / white.y), fz = lab_f(xyz.z / white.z);
  return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

glm::vec3 lab_to_xyz100(const glm::vec3& lab) {
  const float fy = (lab.x + 16.0f) / 116.0f;
  const float fx = fy + lab.y / 500.0f;
  const float fz = fy - lab.z / 200.0f;
  return glm::vec3(lab_f_inverse(fx), lab_f_inverse(fy), lab_f_inverse(fz)) * white;
}

}  // namespace kavo::color::cie
