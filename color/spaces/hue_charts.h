#pragma once
// The chart mappings that HSV, HSL and HSP share: colours are (hue, saturation, third) where the third
// component is value, lightness or perceived brightness.
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace kavo::color::hue_charts {

// Saturation 1 on the circle of radius 0.425 around the centre; red at the left edge for rotation 0.
glm::vec2 wheel_to_xy(const glm::vec3& color, float rotation);
// Position clamped to the unit square; the hue is 0 at the centre; `third` is fixed.
glm::vec3 wheel_from_xy(const glm::vec2& position, float rotation, float third);

// A chart whose x runs through the centre along `hue` (left) and its opposite (right), and whose y is
// 1 minus the third component.
glm::vec3 line_from_xy(const glm::vec2& position, float hue);
// The first chart line: a colour off both the centre hue and its opposite goes to (0.5, 1).
glm::vec2 line1_to_xy(const glm::vec3& color, float center_hue, float tolerance);
// The second chart line (hue = center_hue + 1/4): the side follows only the distance to the opposite hue.
glm::vec2 line2_to_xy(const glm::vec3& color, float center_hue, float tolerance);

// A chart whose x is the wheel position projected on the line of `line_hue`, and whose y is 1 minus
// the third component.
glm::vec2 hue_line_to_xy(const glm::vec3& color, float line_hue, float rotation);
glm::vec3 hue_line_from_xy(const glm::vec2& from, const glm::vec2& to, float saturation, float hue, float line_hue);

}  // namespace kavo::color::hue_charts
