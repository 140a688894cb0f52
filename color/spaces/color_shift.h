#pragma once
// The colour shift behind color_transform::has_color_shift and get_color_shift, written once for the
// families that share it.
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "color/spaces/color_transform.h"

namespace kavo::color::color_shift {

// HSV, HSL and HSP (with their curve variants): wheel and hue lines always; a chart line when the
// colour is grey or within `tolerance` of the line's hue or its opposite.
bool hue_has_color_shift(const color_transform& t, const glm::vec3& rgb, ShiftType type);

// HSV and HSL.
glm::vec3 hsv_hsl_color_shift(const color_transform& t, const glm::vec3& rgb, const point_remapper& remapper,
                              ShiftType type, glm::vec2& from, glm::vec2& to);
// HSP: the brightness wheel, and chart lines that report their positions and honour the remapper's answer.
glm::vec3 hsp_color_shift(const color_transform& t, const glm::vec3& rgb, const point_remapper& remapper,
                          ShiftType type, glm::vec2& from, glm::vec2& to);
// Lab and LCh shift on their wheel only, keeping the lightness.
glm::vec3 lab_color_shift(const color_transform& t, const glm::vec3& rgb, const point_remapper& remapper,
                          ShiftType type, glm::vec2& from, glm::vec2& to);
glm::vec3 lch_color_shift(const color_transform& t, const glm::vec3& rgb, const point_remapper& remapper,
                          ShiftType type, glm::vec2& from, glm::vec2& to);

}  // namespace kavo::color::color_shift
