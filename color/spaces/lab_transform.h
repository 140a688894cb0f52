/*
 * Declares the Lab transform, whose components are lightness, a and b in that order, unlike the
 * hue-first spaces. Only the conversions, the rectangle and the colour shift do real work; the
 * hue-based charts are answered with zeros.
 */
#pragma once
// CIE Lab of sRGB-encoded Rec. 709 RGB (white 95.047, 100, 108.883). Its wheel is a rectangle over
// a and b at lightness 75; it has no chart or hue lines.
#include "color/spaces/color_transform.h"

namespace kavo::color {

class lab_transform : public color_transform {
 public:
  color_space get_colorspace() const override { return color_space::lab; }
  // The answer does not depend on the colour or the shift type, so a caller can't use it to skip
  // colours that stay unchanged.
  bool has_color_shift(const glm::vec3&, ShiftType) const override { return true; }
  glm::vec3 get_color_shift(const glm::vec3& rgb, const point_remapper& remapper, ShiftType type, glm::vec2& from,
                            glm::vec2& to) const override;
  glm::vec3 from_rgb(const glm::vec3& rgb) const override;
  glm::vec3 to_rgb(const glm::vec3& color) const override;
  glm::vec3 from_xy(const glm::vec2& position) const override;
  glm::vec2 to_xy(const glm::vec3& color) const override;
  // From here down the methods ignore their arguments and return zeros. A caller can't tell this
  // from a result, since (0, 0) is also what to_xy gives for the lowest a and b, and a zero Lab
  // colour is black.
  glm::vec2 to_xy_hl(const glm::vec3&) const override { return glm::vec2(0.0f); }
  glm::vec3 from_xy_hl(const glm::vec2&) const override { return glm::vec3(0.0f); }
  glm::vec2 to_xy_cl1(const glm::vec3&) const override { return glm::vec2(0.0f); }
  glm::vec2 to_xy_cl2(const glm::vec3&) const override { return glm::vec2(0.0f); }
  glm::vec3 from_xy_cl1(const glm::vec2&) const override { return glm::vec3(0.0f); }
  glm::vec3 from_xy_cl2(const glm::vec2&) const override { return glm::vec3(0.0f); }
  glm::vec2 to_xy_hl1(const glm::vec3&) const override { return glm::vec2(0.0f); }
  glm::vec2 to_xy_hl2(const glm::vec3&) const override { return glm::vec2(0.0f); }
  glm::vec3 from_xy_hl1(const glm::vec2&, const glm::vec2&, float, float) const override { return glm::vec3(0.0f); }
  glm::vec3 from_xy_hl2(const glm::vec2&, const glm::vec2&, float, float) const override { return glm::vec3(0.0f); }
};

}  // namespace kavo::color
