/*
 * Converts RGB to hue, saturation and value and back, and hands the chart work to hue_charts. Hue
 * is in turns and starts at red. The charts depend on the inherited rotation, center_hue,
 * tolerance and line_hue, so a position must be read back under the same settings it was made
 * with. The log and log2 classes put a curve on the saturation after the base conversion and take
 * it off before the reverse one.
 */
#include "color/spaces/hsv_transform.h"

#include <algorithm>
#include <cmath>

#include "color/spaces/color_shift.h"
#include "color/spaces/hue_charts.h"
#include "color/spaces/hue_math.h"
#include "color/spaces/saturation_curves.h"

namespace kavo::color {
namespace {
constexpr float wheel_value = 0.85f;
}

bool hsv_transform::has_color_shift(const glm::vec3& rgb, ShiftType type) const {
  return color_shift::hue_has_color_shift(*this, rgb, type);
}

glm::vec3 hsv_transform::get_color_shift(const glm::vec3& rgb, const point_remapper& remapper, ShiftType type,
                                         glm::vec2& from, glm::vec2& to) const {
  return color_shift::hsv_hsl_color_shift(*this, rgb, remapper, type, from, to);
}

glm::vec3 hsv_transform::from_rgb(const glm::vec3& rgb) const {
  const float r = rgb.x, g = rgb.y, b = rgb.z;
  const float v = std::max({r, g, b});
  const float delta = v - std::min({r, g, b});
  // The tiny addend makes black 0 / 1e-20 = 0 instead of 0 / 0, and is too small to change
  // ordinary values.
  const float s = delta / (v + 1e-20f);
  // The sextant of the largest channel without branching on it.
  const float m = std::max(g, b);
  // n is the smaller of r and max(g, b), so n - o is the signed step within the sextant; for grey
  // it is 0, which gives hue 0.
  const float n = m > r ? r : m;
  const float o = std::min(g, b);
  const float k = g < b ? -1.0f : 0.0f;
  // The offset picks the sextant, and fabs folds negative sums into place. Example: (0.5, 1, 0)
  // gives 0.5 / 6 - 1/3 = -0.25, so hue 0.25; (1, 0, 0.5) gives 0.5 / 6 - 1 = -0.917, so hue
  // 0.917.
  const float h = std::fabs((n - o) / (6.0f * delta + 1e-20f) + (m > r ? -1.0f / 3.0f - k : k));
  return {h, s, v};
}

// The largest channel is v and the smallest p; q falls and t rises with the place f within the
// sextant. Example: (0.25, 1, 1) has h6 = 1.5, so i = 1, f = 0.5 and q = 0.5, giving (0.5, 1, 0).
glm::vec3 hsv_transform::to_rgb(const glm::vec3& hsv) const {
  const float h = hsv.x, s = hsv.y, v = hsv.z;
  if (s == 0.0f) return {v, v, v};
  // frac makes hue 1 the same as hue 0, so both land in sextant 0.
  const float h6 = hue_math::frac(h) / (1.0f / 6.0f);
  const int i = static_cast<int>(h6);
  const float f = h6 - static_cast<float>(i);
  const float p = (1.0f - s) * v;
  const float q = (1.0f - s * f) * v;
  const float t = (1.0f - s * (1.0f - f)) * v;
  switch (i) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
  }
}

glm::vec3 hsv_transform::from_xy(const glm::vec2& position) const {
  return hue_charts::wheel_from_xy(position, rotation, wheel_value);
}
glm::vec2 hsv_transform::to_xy(const glm::vec3& color) const { return hue_charts::wheel_to_xy(color, rotation); }

glm::vec2 hsv_transform::to_xy_cl1(const glm::vec3& color) const {
  return hue_charts::line1_to_xy(color, center_hue, tolerance);
}
glm::vec2 hsv_transform::to_xy_cl2(const glm::vec3& color) const {
  return hue_charts::line2_to_xy(color, center_hue, tolerance);
}
glm::vec3 hsv_transform::from_xy_cl1(const glm::vec2& position) const {
  return hue_charts::line_from_xy(position, center_hue);
}
glm::vec3 hsv_transform::from_xy_cl2(const glm::vec2& position) const {
  // The second chart line lies a quarter turn from the first, matching the line that line2_to_xy
  // measures against.
  return hue_charts::line_from_xy(position, hue_math::frac(center_hue + 0.25f));
}

glm::vec2 hsv_transform::to_xy_hl1(const glm::vec3& color) const {
  return hue_charts::hue_line_to_xy(color, line_hue, rotation);
}
glm::vec2 hsv_transform::to_xy_hl2(const glm::vec3& color) const {
  // A half turn from the first hue line, so x comes out mirrored about 0.5.
  return hue_charts::hue_line_to_xy(color, hue_math::opposite(line_hue), rotation);
}
glm::vec3 hsv_transform::from_xy_hl1(const glm::vec2& from, const glm::vec2& to, float saturation, float hue) const {
  return hue_charts::hue_line_from_xy(from, to, saturation, hue, line_hue);
}
glm::vec3 hsv_transform::from_xy_hl2(const glm::vec2& from, const glm::vec2& to, float saturation, float hue) const {
  return hue_charts::hue_line_from_xy(from, to, saturation, hue, hue_math::opposite(line_hue));
}

float hsv_log_transform::t1(float saturation) { return saturation_curves::log_curve(saturation); }
float hsv_log_transform::t2(float saturation) { return saturation_curves::log_curve_inverse(saturation); }

glm::vec3 hsv_log_transform::from_rgb(const glm::vec3& rgb) const {
  // The base class must be named, or the call would recurse into this method.
  glm::vec3 c = hsv_transform::from_rgb(rgb);
  c.y = t1(c.y);
  return c;
}
glm::vec3 hsv_log_transform::to_rgb(const glm::vec3& hsv) const {
  return hsv_transform::to_rgb({hsv.x, t2(hsv.y), hsv.z});
}

float hsv_log2_transform::tt1(float saturation) { return saturation_curves::log2_curve(saturation); }
float hsv_log2_transform::tt2(float saturation) { return saturation_curves::log2_curve_inverse(saturation); }

glm::vec3 hsv_log2_transform::from_rgb(const glm::vec3& rgb) const {
  glm::vec3 c = hsv_transform::from_rgb(rgb);
  c.y = tt1(c.y);
  return c;
}
glm::vec3 hsv_log2_transform::to_rgb(const glm::vec3& hsv) const {
  // Takes the curve off first, since the base formula works on plain saturation.
  return hsv_transform::to_rgb({hsv.x, tt2(hsv.y), hsv.z});
}

}  // namespace kavo::color
