/*
 * Converts RGB to Lab and back by way of XYZ, and lays a and b out as x and y of a rectangle.
 * Lightness is not part of the position, so a colour read back from the chart has the fixed
 * lightness.
 */
#include "color/spaces/lab_transform.h"

#include <algorithm>

#include "color/spaces/cie_conversions.h"
#include "color/spaces/color_shift.h"
#include "color/spaces/hue_math.h"

namespace kavo::color {
namespace {
// The a and b ranges of the rectangle: roughly what Rec. 709 colours reach at lightness 75.
constexpr float a_min = -39.5f, a_span = 74.0f, a_max = 34.5f;
// Each maximum is the minimum plus the span, so the three values must change together.
constexpr float b_min = -22.5f, b_span = 63.5f, b_max = 41.0f;
constexpr float chart_lightness = 75.0f;
}  // namespace

glm::vec3 lab_transform::get_color_shift(const glm::vec3& rgb, const point_remapper& remapper, ShiftType type,
                                         glm::vec2& from, glm::vec2& to) const {
  return color_shift::lab_color_shift(*this, rgb, remapper, type, from, to);
}

glm::vec3 lab_transform::from_rgb(const glm::vec3& rgb) const { return cie::xyz100_to_lab(cie::rgb_to_xyz100(rgb)); }
glm::vec3 lab_transform::to_rgb(const glm::vec3& color) const { return cie::xyz100_to_rgb(cie::lab_to_xyz100(color)); }

glm::vec2 lab_transform::to_xy(const glm::vec3& color) const {
  // Neutral grey (a = b = 0) lands near (0.534, 0.354), not in the middle; colours outside the
  // ranges stick to the edge.
  return hue_math::clamp_unit({(color.y - a_min) / a_span, (color.z - b_min) / b_span});
}

glm::vec3 lab_transform::from_xy(const glm::vec2& position) const {
  return {chart_lightness, hue_math::clamp_nan(a_span * position.x + a_min, a_min, a_max),
          hue_math::clamp_nan(b_span * position.y + b_min, b_min, b_max)};
}

}  // namespace kavo::color
