/*
 * Moves a colour by converting it to the transform's space, placing it on a chart, asking the
 * remapper for the new position and converting the result back to RGB. The families differ in
 * which components they take from the moved colour and which they keep from the original. Wheel
 * shifts pass their positions out through `from` and `to`, while chart-line shifts are first gated
 * by hue and then blended by distance from the line. HSP handles its own cases and hands the
 * remaining types to the HSV and HSL code.
 */
#include "color/spaces/color_shift.h"

#include <cmath>

#include <glm/geometric.hpp>

#include "color/spaces/hue_math.h"

namespace kavo::color::color_shift {
namespace {

using namespace hue_math;

// The second line is a quarter turn on, wrapped into one turn: a centre of 0.9 gives 1.15, hence
// 0.15.
float line_hue_of(const color_transform& t, ShiftType type) {
  return type == ShiftType::line2 ? frac(t.center_hue + 0.25f) : t.center_hue;
}

// How far the colour's hue is from the chart line, in tolerances: 0 on the line, 1 at the tolerance.
// Kept within [0, 1] so that the blend below never extrapolates: a grey is let through whatever its
// (meaningless) hue, and a tolerance of 0 would divide by zero.
float line_fade(const color_transform& t, ShiftType type, float hue) {
  const float c = line_hue_of(t, type);
  const float dist = std::fmin(distance(c, hue), distance(opposite(c), hue));
  // With a tolerance of 0.1, a distance of 0.05 gives 0.5. A tolerance of 0 gives infinity off the
  // line, limited to 1, and not-a-number on it, which also becomes 1, so the colour stays
  // unchanged either way.
  const float j = dist / t.tolerance;
  return std::isnan(j) ? 1.0f : std::fmin(std::fmax(j, 0.0f), 1.0f);
}

// The hue always comes from the original `o`; only the other two components move. At j = 0.25 they
// are three quarters remapped and one quarter original, which lets the shift die out smoothly at
// the tolerance.
glm::vec3 line_blend(const color_transform& t, ShiftType type, const glm::vec3& o, const glm::vec3& n) {
  const float j = line_fade(t, type, o.x);
  return t.to_rgb({o.x, (1.0f - j) * n.y + j * o.y, (1.0f - j) * n.z + j * o.z});
}

glm::vec2 line_to_xy(const color_transform& t, ShiftType type, const glm::vec3& o) {
  return type == ShiftType::line1 ? t.to_xy_cl1(o) : t.to_xy_cl2(o);
}

glm::vec3 line_from_xy(const color_transform& t, ShiftType type, const glm::vec2& p) {
  return type == ShiftType::line1 ? t.from_xy_cl1(p) : t.from_xy_cl2(p);
}

// The original saturation and hue are passed along with both positions for the way back. The
// caller's `from` and `to` are not involved.
glm::vec3 hue_line_shift(const color_transform& t, const glm::vec3& rgb, const point_remapper& remapper,
                         ShiftType type) {
  const glm::vec3 o = t.from_rgb(rgb);
  const glm::vec2 p = type == ShiftType::hue_line1 ? t.to_xy_hl1(o) : t.to_xy_hl2(o);
  // The remapper's `to` is used whatever it answers; starting from `p` means a remapper that leaves it
  // alone means "no move" rather than a jump to whatever the stack held.
  glm::vec2 q = p;
  remapper.remap(p, q);
  return t.to_rgb(type == ShiftType::hue_line1 ? t.from_xy_hl1(p, q, o.y, o.x) : t.from_xy_hl2(p, q, o.y, o.x));
}

}  // namespace

bool hue_has_color_shift(const color_transform& t, const glm::vec3& rgb, ShiftType type) {
  if (type == ShiftType::wheel || type == ShiftType::hue_line1 || type == ShiftType::hue_line2) return true;
  const glm::vec3 o = t.from_rgb(rgb);
  // Greys pass before the hue test because their hue carries no meaning. The comparisons below are
  // strict, so with a tolerance of 0 no other colour passes for a chart line.
  if (o.y == 0.0f) return true;
  const float c = line_hue_of(t, type);
  return distance(c, o.x) < t.tolerance || distance(opposite(c), o.x) < t.tolerance;
}

glm::vec3 hsv_hsl_color_shift(const color_transform& t, const glm::vec3& rgb, const point_remapper& remapper,
                              ShiftType type, glm::vec2& from, glm::vec2& to) {
  switch (type) {
    case ShiftType::wheel: {
      const glm::vec3 o = t.from_rgb(rgb);
      from = t.to_xy(o);
      if (!remapper.remap(from, to)) return rgb;
      // Only the position converted back is clamped; `to` itself reaches the caller as the
      // remapper wrote it.
      const glm::vec3 n = t.from_xy(clamp_unit(to));
      const float keep = t.falloff ? 0.70710677f - glm::length(to - glm::vec2(0.5f)) : 1.0f;
      return t.to_rgb({n.x, n.y * keep + o.y * (1.0f - keep), o.z});
    }
    case ShiftType::line1:
    case ShiftType::line2: {
      if (!t.has_color_shift(rgb, type)) return rgb;
      const glm::vec3 o = t.from_rgb(rgb);
      const glm::vec2 p = line_to_xy(t, type, o);
      glm::vec2 q{0.0f, 0.0f};
      // The answer is ignored and `q` is used regardless, so a remapper must write the position
      // even when nothing moved.
      remapper.remap(p, q);
      return line_blend(t, type, o, line_from_xy(t, type, q));
    }
    case ShiftType::hue_line1:
    case ShiftType::hue_line2:
      return hue_line_shift(t, rgb, remapper, type);
    default:
      return rgb;
  }
}

glm::vec3 hsp_color_shift(const color_transform& t, const glm::vec3& rgb, const point_remapper& remapper,
                          ShiftType type, glm::vec2& from, glm::vec2& to) {
  switch (type) {
    case ShiftType::brightness_wheel: {
      const glm::vec3 o = t.from_rgb(rgb);
      from = t.to_xy_hl(o);
      if (!remapper.remap(from, to)) return rgb;
      const glm::vec3 n = t.from_xy_hl(clamp_unit(to));
      // The weight grows with the length of the move: from (0.5, 0.5) to (0.8, 0.9) is 0.5 long,
      // giving about 0.18, so saturation goes 18 percent of the way to the new one. A full
      // diagonal of the unit square gives 0.5.
      const float z = clamp_nan(glm::length(to - from) / 1.4142135f * 0.5f, 0.0f, 1.0f);
      // Brightness follows the move in proportion to the colour's saturation, so greys keep theirs.
      return t.to_rgb({n.x, (1.0f - z) * o.y + z * n.y, o.y * n.z + (1.0f - o.y) * o.z});
    }
    case ShiftType::line1:
    case ShiftType::line2: {
      if (!t.has_color_shift(rgb, type)) return rgb;
      const glm::vec3 o = t.from_rgb(rgb);
      from = line_to_xy(t, type, o);
      if (!remapper.remap(from, to)) return rgb;
      return line_blend(t, type, o, line_from_xy(t, type, to));
    }
    default:
      return hsv_hsl_color_shift(t, rgb, remapper, type, from, to);
  }
}

glm::vec3 lab_color_shift(const color_transform& t, const glm::vec3& rgb, const point_remapper& remapper,
                          ShiftType type, glm::vec2& from, glm::vec2& to) {
  if (type != ShiftType::wheel) return rgb;
  const glm::vec3 o = t.from_rgb(rgb);
  from = t.to_xy(o);
  // Unlike the LCh version, this one uses `to` whatever the remapper answers and does not clamp
  // it.
  remapper.remap(from, to);
  const glm::vec3 n = t.from_xy(to);
  return t.to_rgb({o.x, n.y, n.z});
}

glm::vec3 lch_color_shift(const color_transform& t, const glm::vec3& rgb, const point_remapper& remapper,
                          ShiftType type, glm::vec2& from, glm::vec2& to) {
  if (type != ShiftType::wheel) return rgb;
  const glm::vec3 o = t.from_rgb(rgb);
  from = t.to_xy(o);
  if (!remapper.remap(from, to)) return rgb;
  const glm::vec3 n = t.from_xy(clamp_unit(to));
  return t.to_rgb({o.x, n.y, n.z});
}

}  // namespace kavo::color::color_shift
