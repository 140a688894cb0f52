/*
 * Declares a transform between RGB and hue, saturation and value, with two subclasses that differ
 * only in how saturation is scaled. None of the classes adds fields; the chart settings come from
 * color_transform. The subclasses inherit the chart methods, so a colour from their from_rgb is
 * plotted by its curved saturation.
 */
#pragma once
// HSV (hue, saturation, value) and its two saturation-curve variants. The wheel's value is 0.85.
#include "color/spaces/color_transform.h"

namespace kavo::color {

class hsv_transform : public color_transform {
 public:
  color_space get_colorspace() const override { return color_space::hsv; }
  bool has_color_shift(const glm::vec3& rgb, ShiftType type) const override;
  glm::vec3 get_color_shift(const glm::vec3& rgb, const point_remapper& remapper, ShiftType type, glm::vec2& from,
                            glm::vec2& to) const override;
  glm::vec3 from_rgb(const glm::vec3& rgb) const override;
  glm::vec3 to_rgb(const glm::vec3& hsv) const override;
  glm::vec3 from_xy(const glm::vec2& position) const override;
  glm::vec2 to_xy(const glm::vec3& color) const override;
  // HSV has no hue-brightness wheel, so this and from_xy_hl ignore their input and return zeros.
  // That is no error signal: (0, 0) is also a corner of the unit square and the zero colour is
  // black.
  glm::vec2 to_xy_hl(const glm::vec3&) const override { return glm::vec2(0.0f); }
  glm::vec3 from_xy_hl(const glm::vec2&) const override { return glm::vec3(0.0f); }
  glm::vec2 to_xy_cl1(const glm::vec3& color) const override;
  glm::vec2 to_xy_cl2(const glm::vec3& color) const override;
  glm::vec3 from_xy_cl1(const glm::vec2& position) const override;
  glm::vec3 from_xy_cl2(const glm::vec2& position) const override;
  glm::vec2 to_xy_hl1(const glm::vec3& color) const override;
  glm::vec2 to_xy_hl2(const glm::vec3& color) const override;
  glm::vec3 from_xy_hl1(const glm::vec2& from, const glm::vec2& to, float saturation, float hue) const override;
  glm::vec3 from_xy_hl2(const glm::vec2& from, const glm::vec2& to, float saturation, float hue) const override;
};

// Colours of this class carry curved saturation and must return through its own to_rgb; the plain
// HSV one would take the curved value as it is.
class hsv_log_transform : public hsv_transform {
 public:
  color_space get_colorspace() const override { return color_space::hsv_log; }
  glm::vec3 from_rgb(const glm::vec3& rgb) const override;
  glm::vec3 to_rgb(const glm::vec3& hsv) const override;
  static float t1(float saturation);  // the curve
  static float t2(float saturation);  // its inverse
};

// A sibling of the log variant, not built on it: its curve replaces the other one and is never
// applied on top.
class hsv_log2_transform : public hsv_transform {
 public:
  color_space get_colorspace() const override { return color_space::hsv_log2; }
  glm::vec3 from_rgb(const glm::vec3& rgb) const override;
  glm::vec3 to_rgb(const glm::vec3& hsv) const override;
  static float tt1(float saturation);
  static float tt2(float saturation);
};

}  // namespace kavo::color
