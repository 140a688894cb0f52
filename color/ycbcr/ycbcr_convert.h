#pragma once
// Non-linear RGB to and from YCbCr for the frame header's three colour spaces. The offset and scale pick
// the range: the frame header's ycbcr_offset_full / ycbcr_scale_full or the 10-bit video-range pair.
#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include "network/wire/wire_enums.h"

namespace kavo::color::convert {

struct ycbcr_matrices {
  glm::mat3 rgb_to_ycbcr;  // column-major: column 0 holds the coefficients of the first input
  glm::mat3 ycbcr_to_rgb;
};

// From the luma coefficients (Kr, Kg, Kb); every quotient with a denominator of magnitude at most 1e-20
// is 0.
ycbcr_matrices derive_ycbcr_matrices(const glm::vec3& coefficients);
// CCIR 601 and Rec. 2020 their own; every other value (Rec. 709, unknown, out of range) Rec. 709.
const ycbcr_matrices& ycbcr_matrices_for(kavo::network::color_space cs);

// (matrix x rgb) / scale - offset, per channel.
glm::vec3 rgb_to_ycbcr(const glm::vec3& rgb, kavo::network::color_space cs, const glm::vec3& offset,
                       const glm::vec3& scale);
// matrix x ((ycbcr + offset) x scale), clamped to [0, 1].
glm::vec3 ycbcr_to_rgb(const glm::vec3& ycbcr, kavo::network::color_space cs, const glm::vec3& offset,
                       const glm::vec3& scale);
// The same without the clamp: values below black and above white survive.
glm::vec3 ycbcr_to_rgb_nc(const glm::vec3& ycbcr, kavo::network::color_space cs, const glm::vec3& offset,
                          const glm::vec3& scale);

glm::mat3 rgb_to_ycbcr_mat(kavo::network::color_space cs);
glm::mat3 ycbcr_to_rgb_mat(kavo::network::color_space cs);

}  // namespace kavo::color::convert
