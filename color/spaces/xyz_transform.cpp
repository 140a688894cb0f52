/*
 * Passes both conversions straight to the cie functions, so the class keeps no matrix or state
 * here.
 */
#include "color/spaces/xyz_transform.h"

#include "color/spaces/cie_conversions.h"

namespace kavo::color {

glm::vec3 xyz_transform::from_rgb(const glm::vec3& rgb) const { return cie::rgb_to_xyz100(rgb); }
glm::vec3 xyz_transform::to_rgb(const glm::vec3& color) const { return cie::xyz100_to_rgb(color); }

}  // namespace kavo::color
