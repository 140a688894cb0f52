#pragma once
// sRGB-encoded Rec. 709 RGB to and from CIE XYZ (0 to 100) and CIE Lab (white 95.047, 100, 108.883).
// No clamping either way.
#include <glm/vec3.hpp>

namespace kavo::color::cie {

glm::vec3 rgb_to_xyz100(const glm::vec3& rgb);
glm::vec3 xyz100_to_rgb(const glm::vec3& xyz);
glm::vec3 xyz100_to_lab(const glm::vec3& xyz);
glm::vec3 lab_to_xyz100(const glm::vec3& lab);

}  // namespace kavo::color::cie
