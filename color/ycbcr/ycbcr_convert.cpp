/*
 * Builds a pair of matrices from three luma coefficients and applies them together with the
 * caller's offset and scale. Each set is derived on first use and kept in a function-local static,
 * so the returned references stay valid. The conversions and matrix getters all select their set
 * through ycbcr_matrices_for, so a new colour space is added there.
 */
#include "color/ycbcr/ycbcr_convert.h"

#include <glm/common.hpp>

#include <cmath>

#include "color/color_utils.h"

namespace kavo::color::convert {
namespace {

float safe_divide(float numerator, float denominator) {
  return std::fabs(denominator) <= 1e-20f ? 0.0f : numerator / denominator;
}

// glm is column-major; the matrices are easier to read by rows.
glm::mat3 from_rows(const glm::vec3& r0, const glm::vec3& r1, const glm::vec3& r2) {
  return glm::mat3(r0.x, r1.x, r2.x, r0.y, r1.y, r2.y, r0.z, r1.z, r2.z);
}

}  // namespace

// The coefficients must add up to 1: the fixed 0.5 entries and the closed-form inverse rely on it.
// For CCIR 601, red's share of Cb is -0.5 x 0.299 / 0.886, about -0.169, and Cr adds 2 x (1 -
// 0.299) = 1.402 to red.
ycbcr_matrices derive_ycbcr_matrices(const glm::vec3& k) {
  const float kr = k.x, kg = k.y, kb = k.z;
  ycbcr_matrices m;
  m.rgb_to_ycbcr = from_rows({kr, kg, kb},
                             {safe_divide(-0.5f * kr, 1.0f - kb), safe_divide(-0.5f * kg, 1.0f - kb), 0.5f},
                             {0.5f, safe_divide(-0.5f * kg, 1.0f - kr), safe_divide(-0.5f * kb, 1.0f - kr)});
  m.ycbcr_to_rgb = from_rows({1.0f, 0.0f, 2.0f * (1.0f - kr)},
                             {1.0f, safe_divide(-2.0f * kb * (1.0f - kb), kg), safe_divide(-2.0f * kr * (1.0f - kr), kg)},
                             {1.0f, 2.0f * (1.0f - kb), 0.0f});
  return m;
}

const ycbcr_matrices& ycbcr_matrices_for(kavo::network::color_space cs) {
  using kavo::network::color_space;
  if (cs == color_space::ccir601) {
    static const ycbcr_matrices m601 = derive_ycbcr_matrices({0.299f, 0.587f, 0.114f});
    return m601;
  }
  if (cs == color_space::rec2020) {
    static const ycbcr_matrices m2020 = derive_ycbcr_matrices(color_utils::rec2020_coeff);
    return m2020;
  }
  static const ycbcr_matrices m709 = derive_ycbcr_matrices(color_utils::rec709_coeff);
  return m709;
}

glm::vec3 rgb_to_ycbcr(const glm::vec3& rgb, kavo::network::color_space cs, const glm::vec3& offset,
                       const glm::vec3& scale) {
  // Scale is divided out before the offset is subtracted, the reverse of the order in
  // ycbcr_to_rgb_nc. No channel of scale may be 0.
  return ycbcr_matrices_for(cs).rgb_to_ycbcr * rgb / scale - offset;
}

glm::vec3 ycbcr_to_rgb_nc(const glm::vec3& ycbcr, kavo::network::color_space cs, const glm::vec3& offset,
                          const glm::vec3& scale) {
  return ycbcr_matrices_for(cs).ycbcr_to_rgb * ((ycbcr + offset) * scale);
}

glm::vec3 ycbcr_to_rgb(const glm::vec3& ycbcr, kavo::network::color_space cs, const glm::vec3& offset,
                       const glm::vec3& scale) {
  return glm::clamp(ycbcr_to_rgb_nc(ycbcr, cs, offset, scale), 0.0f, 1.0f);
}

glm::mat3 rgb_to_ycbcr_mat(kavo::network::color_space cs) { return ycbcr_matrices_for(cs).rgb_to_ycbcr; }
glm::mat3 ycbcr_to_rgb_mat(kavo::network::color_space cs) { return ycbcr_matrices_for(cs).ycbcr_to_rgb; }

}  // namespace kavo::color::convert
