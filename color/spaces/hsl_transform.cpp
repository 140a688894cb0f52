/*
 * Turns RGB into hue, saturation and lightness and back, and places such colours on charts. Hue is
 * counted in turns, so 1/3 is green and 2/3 is blue. The chart methods hold no geometry of their
 * own: they pass the members rotation, center_hue, tolerance and line_hue to hue_charts. The log
 * and log2 variants wrap the two conversions, bending only the saturation, so a colour must go
 * back through the class that produced it.
 */
#include "color/spaces/hsl_transform.h"

#include <algorithm>

#include "color/spaces/color_shift.h"
#include "color/spaces/hue_charts.h"
#include "color/spaces/hue_math.h"
#include "color/spaces/saturation_curves.h"

namespace kavo::color {
namespace {
constexpr float wheel_lightness = 0.5f;
}

bool hsl_transform::has_color_shift(const glm::vec3& rgb, ShiftType type) const {
  return color_shift::hue_has_color_shift(*this, rgb, type);
}

glm::vec3 hsl_transform::get_color_shift(const glm::vec3& rgb, const point_remapper& remapper, ShiftType type,
                                         glm::vec2& from, glm::vec2& to) const {
  return color_shift::hsv_hsl_color_shift(*this, rgb, remapper, type, from, to);
}

// Example: (0.8, 0.4, 0.4) has l = 0.6 and delta = 0.4, so s = 0.4 / (2 - 1.2) = 0.5 and h = 0.
glm::vec3 hsl_transform::from_rgb(const glm::vec3& rgb) const {
  const float r = rgb.x, g = rgb.y, b = rgb.z;
  const float hi = std::max({r, g, b});
  const float lo = std::min({r, g, b});
  const float l = (hi + lo) / 2.0f;
  const float delta = hi - lo;
  // Grey has no hue, and going on would divide by delta = 0; for black the saturation would be 0 /
  // 0 too.
  if (delta == 0.0f) return {0.0f, 0.0f, l};
  float h;
  if (r == hi)
    h = (g - b) / 6.0f / delta;
  else if (g == hi)
    h = (b - r) / 6.0f / delta + 1.0f / 3.0f;
  else
    h = (r - g) / 6.0f / delta + 2.0f / 3.0f;
  // Only the red branch can go below 0, when b > g: magenta (1, 0, 1) gives -1/6, which wraps to
  // 5/6.
  h = hue_math::wrap(h);
  const float s = l <= 0.5f ? delta / (hi + lo) : delta / (2.0f - hi - lo);
  return {h, s, l};
}

namespace {

// One channel as a function of its hue offset t: it climbs from p to q over the first sixth, stays
// at q until 1/2, falls back by 2/3 and then rests at p. The wrap is needed because to_rgb passes
// offsets a third of a turn below 0 or above 1.
float hue_to_channel(float p, float q, float t) {
  t = hue_math::wrap(t);
  if (t * 6.0f < 1.0f) return p + (q - p) * 6.0f * t;
  if (t * 2.0f < 1.0f) return q;
  if (t * 3.0f < 2.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
  return p;
}

}  // namespace

// p and q are the smallest and largest channel. For (0, 0.5, 0.6), q = 0.6 + 0.5 - 0.3 = 0.8 and p
// = 1.2 - 0.8 = 0.4, which gives (0.8, 0.4, 0.4) again.
glm::vec3 hsl_transform::to_rgb(const glm::vec3& hsl) const {
  const float h = hsl.x, s = hsl.y, l = hsl.z;
  if (s == 0.0f) return {l, l, l};
  const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
  const float p = 2.0f * l - q;
  return {hue_to_channel(p, q, h + 1.0f / 3.0f), hue_to_channel(p, q, h), hue_to_channel(p, q, h - 1.0f / 3.0f)};
}

glm::vec3 hsl_transform::from_xy(const glm::vec2& position) const {
  return hue_charts::wheel_from_xy(position, rotation, wheel_lightness);
}
glm::vec2 hsl_transform::to_xy(const glm::vec3& color) const { return hue_charts::wheel_to_xy(color, rotation); }

glm::vec2 hsl_transform::to_xy_cl1(const glm::vec3& color) const {
  return hue_charts::line1_to_xy(color, center_hue, tolerance);
}
glm::vec2 hsl_transform::to_xy_cl2(const glm::vec3& color) const {
  return hue_charts::line2_to_xy(color, center_hue, tolerance);
}
glm::vec3 hsl_transform::from_xy_cl1(const glm::vec2& position) const {
  return hue_charts::line_from_xy(position, center_hue);
}
glm::vec3 hsl_transform::from_xy_cl2(const glm::vec2& position) const {
  return hue_charts::line_from_xy(position, hue_math::frac(center_hue + 0.25f));
}

glm::vec2 hsl_transform::to_xy_hl1(const glm::vec3& color) const {
  return hue_charts::hue_line_to_xy(color, line_hue, rotation);
}
// The opposite line hue turns the wheel by half, so a colour's x here is its x on the first hue
// line mirrored about 0.5.
glm::vec2 hsl_transform::to_xy_hl2(const glm::vec3& color) const {
  return hue_charts::hue_line_to_xy(color, hue_math::opposite(line_hue), rotation);
}
glm::vec3 hsl_transform::from_xy_hl1(const glm::vec2& from, const glm::vec2& to, float saturation, float hue) const {
  return hue_charts::hue_line_from_xy(from, to, saturation, hue, line_hue);
}
glm::vec3 hsl_transform::from_xy_hl2(const glm::vec2& from, const glm::vec2& to, float saturation, float hue) const {
  return hue_charts::hue_line_from_xy(from, to, saturation, hue, hue_math::opposite(line_hue));
}

float hsl_log_transform::t1(float saturation) { return saturation_curves::log_curve(saturation); }
float hsl_log_transform::t2(float saturation) { return saturation_curves::log_curve_inverse(saturation); }

glm::vec3 hsl_log_transform::from_rgb(const glm::vec3& rgb) const {
  // The qualified call reaches the base conversion; an unqualified one would call this method
  // again without end.
  glm::vec3 c = hsl_transform::from_rgb(rgb);
  c.y = t1(c.y);
  return c;
}
glm::vec3 hsl_log_transform::to_rgb(const glm::vec3& hsl) const {
  // The curve must be undone before the base conversion, which expects plain saturation.
  return hsl_transform::to_rgb({hsl.x, t2(hsl.y), hsl.z});
}

float hsl_log2_transform::tt1(float saturation) { return saturation_curves::log2_curve(saturation); }
float hsl_log2_transform::tt2(float saturation) { return saturation_curves::log2_curve_inverse(saturation); }

glm::vec3 hsl_log2_transform::from_rgb(const glm::vec3& rgb) const {
  glm::vec3 c = hsl_transform::from_rgb(rgb);
  c.y = tt1(c.y);
  return c;
}
glm::vec3 hsl_log2_transform::to_rgb(const glm::vec3& hsl) const {
  return hsl_transform::to_rgb({hsl.x, tt2(hsl.y), hsl.z});
}

}  // namespace kavo::color
