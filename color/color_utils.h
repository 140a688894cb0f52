#pragma once
// Luma coefficients of the gamuts the library knows: the weights of R, G and B in the luminance (the
// middle row of each gamut's RGB-to-XYZ matrix), summing to 1 within float precision.
#include <glm/vec3.hpp>

namespace kavo::color::color_utils {

extern const glm::vec3 rec709_coeff;
extern const glm::vec3 rec2020_coeff;
extern const glm::vec3 p3_dci_coeff;
extern const glm::vec3 p3_d65_coeff;
extern const glm::vec3 p3_d60_coeff;

}  // namespace kavo::color::color_utils
