/*
 * Converts RGB to lightness, chroma and hue by way of Lab, each scaled to 0 to 1, and maps chroma
 * and hue to a wheel. The component order is lightness, chroma, hue, so hue is z here and not x.
 * The wheel leaves out lightness and uses none of the rotation settings.
 */
#include "color/spaces/lch_transform.h"

#include <cmath>

#include <glm/geometric.hpp>

#include "color/spaces/cie_conversions.h"
#include "color/spaces/color_shift.h"
#include "color/spaces/hue_math.h"

namespace kavo::color {
namespace {
// The lightness and chroma that Rec. 709 colours reach: white and the most saturated primary.
constexpr float max_lightness = 99.6549f;
constexpr float max_chroma = 133.41f;
constexpr float chart_lightness = 0.6f;
}  // namespace

using hue_math::clamp_nan;

glm::vec3 lch_transform::get_color_shift(const glm::vec3& rgb, const point_remapper& remapper, ShiftType type,
                                         glm::vec2& from, glm::vec2& to) const {
  return color_shift::lch_color_shift(*this, rgb, remapper, type, from, to);
}

glm::vec3 lch_transform::from_rgb(const glm::vec3& rgb) const {
  const glm::vec3 lab = cie::xyz100_to_lab(cie::rgb_to_xyz100(rgb));
  const float chroma = std::sqrt(lab.y * lab.y + lab.z * lab.z);
  // atan2 is negative for b < 0, so the wrap is needed: an angle of -pi / 2 is -0.25 turns and
  // becomes 0.75.
  return {clamp_nan(lab.x / max_lightness, 0.0f, 1.0f), clamp_nan(chroma / max_chroma, 0.0f, 1.0f),
          hue_math::wrap(std::atan2(lab.z, lab.y) / hue_math::two_pi)};
}

glm::vec3 lch_transform::to_rgb(const glm::vec3& color) const {
  const float lightness = max_lightness * color.x;
  const float chroma = max_chroma * color.y;
  const float angle = hue_math::two_pi * hue_math::wrap(color.z);
  const glm::vec3 lab{lightness, chroma * std::cos(angle), chroma * std::sin(angle)};
  return cie::xyz100_to_rgb(cie::lab_to_xyz100(lab));
}

// The half turn puts hue 0 at the left edge. Hue 0.25 wraps to 0.75 and, at full chroma, lands at
// (0.5, 0.075).
glm::vec2 lch_transform::to_xy(const glm::vec3& color) const {
  const float theta = hue_math::two_pi * hue_math::wrap(color.z - 0.5f);
  return {0.5f + hue_math::wheel_radius * color.y * std::cos(theta),
          0.5f + hue_math::wheel_radius * color.y * std::sin(theta)};
}

// The inverse of to_xy for hue and chroma. The exact centre gives hue 0.5 with chroma 0, and
// points outside the circle are held at chroma 1.
glm::vec3 lch_transform::from_xy(const glm::vec2& position) const {
  const glm::vec2 d = hue_math::clamp_unit(position) - glm::vec2(0.5f);
  const float hue = hue_math::wrap(std::atan2(d.y, d.x) / hue_math::two_pi + 0.5f);
  return {chart_lightness, clamp_nan(glm::length(d) / hue_math::wheel_radius, 0.0f, 1.0f), hue};
}

}  // namespace kavo::color
