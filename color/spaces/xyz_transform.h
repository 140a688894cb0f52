#pragma once
// CIE XYZ (0 to 100) of sRGB-encoded Rec. 709 RGB. It has no charts: every chart maps to zero.
#include "color/spaces/color_transform.h"

namespace kavo::color {

class xyz_transform : public color_transform {
 public:
  color_space get_colorspace() const override { return color_space::xyz; }
  bool has_color_shift(const glm::vec3&, ShiftType) const override { return true; }
  // Without a chart nothing can move the colour, so it comes back as it went in.
  glm::vec3 get_color_shift(const glm::vec3& rgb, const point_remapper&, ShiftType, glm::vec2&,
                            glm::vec2&) const override {
    return rgb;
  }
  glm::vec3 from_rgb(const glm::vec3& rgb) const override;
  glm::vec3 to_rgb(const glm::vec3& color) const override;
  glm::vec3 from_xy(const glm::vec2&) const override { return glm::vec3(0.0f); }
  glm::vec2 to_xy(const glm::vec3&) const override { return glm::vec2(0.0f); }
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
