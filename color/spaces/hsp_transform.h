#pragma once
// HSP (hue, saturation, perceived brightness with the weights 0.299, 0.587, 0.114) and its two
// saturation-curve variants. Only HSP has the hue-brightness wheel; its wheel is computed in double
// precision and its hue lines clamp their results, the second running a quarter turn from the first.
#include "color/spaces/color_transform.h"

namespace kavo::color {

class hsp_transform : public color_transform {
 public:
  color_space get_colorspace() const override { return color_space::hsp; }
  bool has_color_shift(const glm::vec3& rgb, ShiftType type) const override;
  glm::vec3 get_color_shift(const glm::vec3& rgb, const point_remapper& remapper, ShiftType type, glm::vec2& from,
                            glm::vec2& to) const override;
  glm::vec3 from_rgb(const glm::vec3& rgb) const override;
  glm::vec3 to_rgb(const glm::vec3& hsp) const override;
  glm::vec3 from_xy(const glm::vec2& position) const override;
  glm::vec2 to_xy(const glm::vec3& color) const override;
  glm::vec2 to_xy_hl(const glm::vec3& color) const override;
  glm::vec3 from_xy_hl(const glm::vec2& position) const override;
  glm::vec2 to_xy_cl1(const glm::vec3& color) const override;
  glm::vec2 to_xy_cl2(const glm::vec3& color) const override;
  glm::vec3 from_xy_cl1(const glm::vec2& position) const override;
  glm::vec3 from_xy_cl2(const glm::vec2& position) const override;
  glm::vec2 to_xy_hl1(const glm::vec3& color) const override;
  glm::vec2 to_xy_hl2(const glm::vec3& color) const override;
  glm::vec3 from_xy_hl1(const glm::vec2& from, const glm::vec2& to, float saturation, float hue) const override;
  glm::vec3 from_xy_hl2(const glm::vec2& from, const glm::vec2& to, float saturation, float hue) const override;
};

class hsp_log_transform : public hsp_transform {
 public:
  color_space get_colorspace() const override { return color_space::hsp_log; }
  glm::vec3 from_rgb(const glm::vec3& rgb) const override;
  glm::vec3 to_rgb(const glm::vec3& hsp) const override;
  static float t1(float saturation);  // the curve
  static float t2(float saturation);  // its inverse
};

class hsp_log2_transform : public hsp_transform {
 public:
  color_space get_colorspace() const override { return color_space::hsp_log2; }
  glm::vec3 from_rgb(const glm::vec3& rgb) const override;
  glm::vec3 to_rgb(const glm::vec3& hsp) const override;
  static float tt1(float saturation);
  static float tt2(float saturation);
};

}  // namespace kavo::color
