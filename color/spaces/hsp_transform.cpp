/*
 * Converts RGB to hue, saturation and perceived brightness and back, and maps such colours to
 * charts. Brightness is a weighted root mean square of the channels, so the way back has to solve
 * that equation for them instead of reading them off. The line charts go through hue_charts with
 * the inherited rotation, center_hue, tolerance and line_hue, while the inverse of the plain wheel
 * and the hue-brightness wheel are worked out here. The log variants change only the saturation
 * around the two conversions and inherit the charts.
 */
#include "color/spaces/hsp_transform.h"

#include <algorithm>
#include <cmath>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "color/spaces/color_shift.h"
#include "color/spaces/hue_charts.h"
#include "color/spaces/hue_math.h"
#include "color/spaces/saturation_curves.h"

namespace kavo::color {
namespace {

// The weights sum to 1, so a grey's brightness equals its channel value and white gets 1. from_rgb
// and to_rgb must use the same weights to be inverses.
constexpr float wr = 0.299f, wg = 0.587f, wb = 0.114f;
constexpr double wheel_brightness = 0.85;

// Not-a-number becomes 0 here, as clamp_nan sends it to the lower bound.
glm::vec3 clamp01(const glm::vec3& v) {
  return {hue_math::clamp_nan(v.x, 0.0f, 1.0f), hue_math::clamp_nan(v.y, 0.0f, 1.0f),
          hue_math::clamp_nan(v.z, 0.0f, 1.0f)};
}

}  // namespace

bool hsp_transform::has_color_shift(const glm::vec3& rgb, ShiftType type) const {
  return color_shift::hue_has_color_shift(*this, rgb, type);
}

glm::vec3 hsp_transform::get_color_shift(const glm::vec3& rgb, const point_remapper& remapper, ShiftType type,
                                         glm::vec2& from, glm::vec2& to) const {
  return color_shift::hsp_color_shift(*this, rgb, remapper, type, from, to);
}

glm::vec3 hsp_transform::from_rgb(const glm::vec3& rgb) const {
  const float r = rgb.x, g = rgb.y, b = rgb.z;
  const float p = std::sqrt(wr * r * r + wg * g * g + wb * b * b);
  // With all channels equal, the differences divided by below would be 0. Past this line the
  // largest channel is strictly above the smallest.
  if (r == g && g == b) return {0.0f, 0.0f, p};
  float h, s;
  // Each branch starts at the hue of the largest channel (red 0 or 1, green 1/3, blue 2/3) and
  // moves up to a sixth of a turn towards the middle one. Saturation is 1 - smallest / largest.
  if (r >= g && r >= b) {
    if (g <= b) {
      // Pure red comes through here, as g <= b holds for 0 and 0, so its hue is 1 and not 0;
      // to_rgb gives red for both.
      h = 1.0f - (b - g) / (r - g) / 6.0f;
      s = 1.0f - g / r;
    } else {
      h = (g - b) / (r - b) / 6.0f;
      s = 1.0f - b / r;
    }
  } else if (b >= r && b >= g) {
    if (r > g) {
      h = 2.0f / 3.0f + (r - g) / (b - g) / 6.0f;
      s = 1.0f - g / b;
    } else {
      h = 2.0f / 3.0f - (g - r) / (b - r) / 6.0f;
      s = 1.0f - r / b;
    }
  } else if (r >= b) {
    h = 1.0f / 3.0f - (r - b) / (g - b) / 6.0f;
    s = 1.0f - b / g;
  } else {
    h = 1.0f / 3.0f + (b - r) / (g - r) / 6.0f;
    s = 1.0f - r / g;
  }
  return clamp01({h, s, p});
}

// Finds the channels whose ratios follow from h and s and whose weighted root mean square is p.
// Example: (1/12, 0.5, 0.5) has t = 0.5 and m = 0.5, so part = 1.5, lo = 0.5 / sqrt(2.63075) =
// 0.308, hi = 0.617 and the middle channel is 0.462.
glm::vec3 hsp_transform::to_rgb(const glm::vec3& hsp) const {
  const float h = hsp.x, s = hsp.y, p = hsp.z;
  // Per sextant: the largest, middle and smallest channel (indices into RGB) and the position t of the
  // hue within it.
  int large, middle, small;
  float t;
  if (h < 1.0f / 6.0f) {
    large = 0, middle = 1, small = 2, t = 6.0f * h;
  } else if (h < 1.0f / 3.0f) {
    large = 1, middle = 0, small = 2, t = 6.0f * (1.0f / 3.0f - h);
  } else if (h < 0.5f) {
    large = 1, middle = 2, small = 0, t = 6.0f * (h - 1.0f / 3.0f);
  } else if (h < 2.0f / 3.0f) {
    large = 2, middle = 1, small = 0, t = 6.0f * (2.0f / 3.0f - h);
  } else if (h < 5.0f / 6.0f) {
    large = 2, middle = 0, small = 1, t = 6.0f * (h - 2.0f / 3.0f);
  } else {
    large = 0, middle = 2, small = 1, t = 6.0f * (1.0f - h);
  }
  const float weights[3] = {wr, wg, wb};
  const float w_large = weights[large], w_middle = weights[middle], w_small = weights[small];
  const float m = 1.0f - s;
  float out[3];
  if (m > 0.0f) {
    // part is middle / smallest and 1 / m is largest / smallest, so the brightness equation is
    // left with lo as its only unknown.
    const float part = 1.0f + t * (1.0f / m - 1.0f);
    const float lo = p / std::sqrt(w_large / (m * m) + w_middle * part * part + w_small);
    const float hi = lo / m;
    out[small] = lo;
    out[large] = hi;
    out[middle] = lo + t * (hi - lo);
  } else {
    // At full saturation the smallest channel is 0 and the ratios to it do not exist, so the
    // equation is solved for the largest channel instead.
    const float hi = std::sqrt(p * p / (w_large + w_middle * t * t));
    out[large] = hi;
    out[middle] = t * hi;
    out[small] = 0.0f;
  }
  // A saturated hue can't reach every brightness: pure blue has only sqrt(0.114) = 0.338. Asking
  // for 0.85 gives a blue channel of about 2.52, cut to 1 here, so such a colour does not convert
  // back to the same brightness.
  return clamp01({out[0], out[1], out[2]});
}

glm::vec3 hsp_transform::from_xy(const glm::vec2& position) const {
  const double dx = double(position.x) - 0.5, dy = double(position.y) - 0.5;
  // Points beyond the wheel's rim keep their hue and get saturation 1.
  const double sat = std::min(std::sqrt(dx * dx + dy * dy) / double(hue_math::wheel_radius), 1.0);
  const double pi = 3.14159265358979323846;
  // Undoes the angle of wheel_to_xy. At the left edge atan2 gives pi, the fraction is 1 and the
  // hue equals the rotation. The added 1 keeps the sum from going negative for a rotation of 0 or
  // more, since trunc would keep the sign.
  double hue = double(rotation) + 1.0 - (std::atan2(dy, dx) + pi) / (2.0 * pi);
  hue -= std::trunc(hue);
  return {static_cast<float>(hue), static_cast<float>(sat), static_cast<float>(wheel_brightness)};
}
glm::vec2 hsp_transform::to_xy(const glm::vec3& color) const { return hue_charts::wheel_to_xy(color, rotation); }

glm::vec2 hsp_transform::to_xy_hl(const glm::vec3& color) const {
  // Brightness takes the place of saturation as the radius, so the colour's own saturation has no
  // effect on the position.
  return hue_charts::wheel_to_xy({color.x, color.z, color.z}, rotation);
}

glm::vec3 hsp_transform::from_xy_hl(const glm::vec2& position) const {
  const glm::vec2 d = hue_math::clamp_unit(position) - glm::vec2(0.5f);
  const float r = hue_math::clamp_nan(glm::length(d) / hue_math::wheel_radius, 0.0f, 1.0f);
  // Only the hue is taken from the wheel, so the third component passed is of no account.
  const float hue = hue_charts::wheel_from_xy(position, rotation, 0.0f).x;
  return {hue, std::sin(hue_math::pi * r), r};  // saturation peaks halfway out, where brightness is 0.5
}

glm::vec2 hsp_transform::to_xy_cl1(const glm::vec3& color) const {
  return hue_charts::line1_to_xy(color, center_hue, tolerance);
}
glm::vec2 hsp_transform::to_xy_cl2(const glm::vec3& color) const {
  return hue_charts::line2_to_xy(color, center_hue, tolerance);
}
glm::vec3 hsp_transform::from_xy_cl1(const glm::vec2& position) const {
  return hue_charts::line_from_xy(position, center_hue);
}
glm::vec3 hsp_transform::from_xy_cl2(const glm::vec2& position) const {
  return hue_charts::line_from_xy(position, hue_math::frac(center_hue + 0.25f));
}

glm::vec2 hsp_transform::to_xy_hl1(const glm::vec3& color) const {
  return hue_charts::hue_line_to_xy(color, line_hue, rotation);
}
glm::vec2 hsp_transform::to_xy_hl2(const glm::vec3& color) const {
  // A quarter turn makes the two hue lines perpendicular, so together they show both axes of the
  // wheel.
  return hue_charts::hue_line_to_xy(color, hue_math::frac(line_hue + 0.25f), rotation);
}
glm::vec3 hsp_transform::from_xy_hl1(const glm::vec2& from, const glm::vec2& to, float saturation, float hue) const {
  return clamp01(hue_charts::hue_line_from_xy(from, to, saturation, hue, line_hue));
}
glm::vec3 hsp_transform::from_xy_hl2(const glm::vec2& from, const glm::vec2& to, float saturation, float hue) const {
  return clamp01(hue_charts::hue_line_from_xy(from, to, saturation, hue, hue_math::frac(line_hue + 0.25f)));
}

float hsp_log_transform::t1(float saturation) { return saturation_curves::log_curve(saturation); }
float hsp_log_transform::t2(float saturation) { return saturation_curves::log_curve_inverse(saturation); }

glm::vec3 hsp_log_transform::from_rgb(const glm::vec3& rgb) const {
  // Qualified, as in to_rgb below, because the plain name would call this override itself.
  glm::vec3 c = hsp_transform::from_rgb(rgb);
  c.y = t1(c.y);
  return c;
}
glm::vec3 hsp_log_transform::to_rgb(const glm::vec3& hsp) const {
  return hsp_transform::to_rgb({hsp.x, t2(hsp.y), hsp.z});
}

float hsp_log2_transform::tt1(float saturation) { return saturation_curves::log2_curve(saturation); }
float hsp_log2_transform::tt2(float saturation) { return saturation_curves::log2_curve_inverse(saturation); }

glm::vec3 hsp_log2_transform::from_rgb(const glm::vec3& rgb) const {
  glm::vec3 c = hsp_transform::from_rgb(rgb);
  c.y = tt1(c.y);
  return c;
}
glm::vec3 hsp_log2_transform::to_rgb(const glm::vec3& hsp) const {
  return hsp_transform::to_rgb({hsp.x, tt2(hsp.y), hsp.z});
}

}  // namespace kavo::color
