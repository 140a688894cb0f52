/*
 * Maps (hue, saturation, third) colours to positions in the unit square and back, for a hue wheel,
 * two chart lines and a hue line. The functions keep no state, so rotation, centre hue and
 * tolerance must be the same in both directions. The hue line borrows the wheel's angle formula,
 * and y on the line charts is 1 minus the third component.
 */
#include "color/spaces/hue_charts.h"

#include <cmath>

#include <glm/geometric.hpp>

#include "color/spaces/hue_math.h"
#include "core/log/debug_assert.h"

namespace kavo::color::hue_charts {

using namespace hue_math;

glm::vec2 wheel_to_xy(const glm::vec3& color, float rotation) {
  // Hue 0.25 at rotation 0 gives theta = pi / 2 and, at full saturation, the point (0.5, 0.925). A
  // negative frac only shifts theta by a full circle, so the point stays the same.
  const float theta = (frac(1.0f - color.x + rotation) * 2.0f - 1.0f) * pi;
  return {0.5f + wheel_radius * color.y * std::cos(theta), 0.5f + wheel_radius * color.y * std::sin(theta)};
}

glm::vec3 wheel_from_xy(const glm::vec2& position, float rotation, float third) {
  const glm::vec2 d = clamp_unit(position) - glm::vec2(0.5f);
  const float sat = clamp_nan(glm::length(d) / wheel_radius, 0.0f, 1.0f);
  // The centre has no direction, so its angle is set to 0 instead of taken from atan2.
  const float angle = sat > 0.0f ? clamp_nan((std::atan2(d.y, d.x) + pi) / two_pi, 0.0f, 1.0f) : 0.0f;
  // The position is a user's pointer or a caller's remapper: the clamps keep both in range, and should a
  // change ever let one through, it costs a log line, not the process.
  KAVO_LOG_UNLESS(angle >= 0.0f && angle <= 1.0f, "angle out of range");
  KAVO_LOG_UNLESS(sat >= 0.0f && sat <= 1.0f, "sat out of range");
  return {frac(1.0f - angle + rotation), sat, third};
}

// Example: hue 0.1 at (0.8, 0.3) lies right of the centre and gives hue 0.6, saturation 0.6 and
// third 0.7.
glm::vec3 line_from_xy(const glm::vec2& position, float hue) {
  const float x = clamp_nan(position.x, 0.0f, 1.0f);
  return {x > 0.5f ? opposite(hue) : hue, std::fabs(1.0f - 2.0f * x), 1.0f - clamp_nan(position.y, 0.0f, 1.0f)};
}

glm::vec2 line1_to_xy(const glm::vec3& color, float center_hue, float tolerance) {
  const float third = color.z;
  // Grey has no meaningful hue, so it sits on the middle axis without a tolerance test.
  if (color.y == 0.0f) return {0.5f, 1.0f - third};
  const float d1 = distance(color.x, center_hue);
  const float d2 = distance(color.x, opposite(center_hue));
  const bool near1 = d1 < tolerance, near2 = d2 < tolerance;
  if (!near1 && !near2) return {0.5f, 1.0f};
  // With a tolerance above a quarter turn both ends can match; the nearer one wins, and a tie goes
  // to the right.
  const bool centre_side = (near1 && !near2) || (near1 && near2 && d1 < d2);
  return {centre_side ? 0.5f - color.y / 2.0f : 0.5f + color.y / 2.0f, 1.0f - third};
}

glm::vec2 line2_to_xy(const glm::vec3& color, float center_hue, float tolerance) {
  const float third = color.z;
  if (color.y == 0.0f) return {0.5f, 1.0f - third};
  const float line = frac(center_hue + 0.25f);
  const bool opposite_side = distance(color.x, opposite(line)) < tolerance;
  return {opposite_side ? 0.5f + color.y / 2.0f : 0.5f - color.y / 2.0f, 1.0f - third};
}

glm::vec2 hue_line_to_xy(const glm::vec3& color, float line_hue, float rotation) {
  // The rotation cancels out inside wheel_to_xy, so x depends only on the hue's offset from
  // line_hue; a colour on the line itself falls left of the centre.
  const float x = wheel_to_xy({color.x - (line_hue - rotation), color.y, color.z}, rotation).x;
  return {x, 1.0f - clamp_nan(color.z, 0.0f, 1.0f)};
}

glm::vec3 hue_line_from_xy(const glm::vec2& from, const glm::vec2& to, float saturation, float hue, float line_hue) {
  const float s = std::sin((frac(1.0f - hue + line_hue) * 2.0f - 1.0f) * pi);
  const float r = clamp_nan(to.x, 0.0f, 1.0f);
  const float x0 = clamp_nan(from.x, 0.0f, 1.0f);
  // Keeps the old colour's offset across the line and takes the new one along it from the pointer;
  // the angle of the two gives the new hue.
  const float alpha = std::atan2(0.5f * saturation * s, r - 0.5f);
  // A move onto the centre itself takes the full saturation change, however short it was.
  const double w = (to.x == 0.5f && to.x != from.x) ? 1.0 : std::fmin(6.0 * std::fabs(x0 - r), 1.0);
  const float new_hue = frac(line_hue + 1.0f - (alpha + pi) / two_pi);
  // Short moves blend old and new saturation, and moves of 1/6 or more take the new one. Example:
  // from 0.5 to 0.6 with saturation 0.5, w = 0.6 and the result is 0.2 * 0.6 + 0.5 * 0.4 = 0.32.
  const double new_sat = std::fabs(1.0 - 2.0 * r) * w + double(saturation) * (1.0 - w);
  return {new_hue, static_cast<float>(new_sat), 1.0f - clamp_nan(to.y, 0.0f, 1.0f)};
}

}  // namespace kavo::color::hue_charts
