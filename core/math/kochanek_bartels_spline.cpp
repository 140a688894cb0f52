/*
 * Samples a smooth curve through the control points, one cubic per pair of neighbours, and hands
 * points and colours to a callback. build() first derives a tangent at both ends of a segment,
 * then evaluates the cubic at evenly spaced s. The results stay in the object, so a call with
 * dirty unset delivers them again without computing.
 */
#include "core/math/kochanek_bartels_spline.h"

namespace kavo::core {
namespace {

glm::vec4 colour_at(const fbvector<glm::vec4>& colours, size_t index) {
  if (colours.empty()) return glm::vec4(1.0f);
  return index < colours.size() ? colours[index] : colours.back();
}

}  // namespace

void kochanek_bartels_spline::build(callback_fn callback) {
  const auto deliver = [&] {
    if (callback) callback(out_points, out_colours);
  };
  if (!dirty) {
    deliver();
    return;
  }
  out_points.clear();
  out_colours.clear();
  const size_t n = points.size();
  if (n < 2) {
    deliver();
    return;
  }
  if (steps < 1) steps = 1;

  const float t = tension, b = bias, c = continuity;
  // With all three parameters 0 each weight is 1/2, so a tangent is half the vector from the
  // previous point to the next.
  const float o1 = (1 - t) * (1 + b) * (1 + c) / 2, o2 = (1 - t) * (1 - b) * (1 - c) / 2;
  const float i1 = (1 - t) * (1 - b) * (1 + c) / 2, i2 = (1 - t) * (1 + b) * (1 - c) / 2;

  // Past either end the point itself is returned, which makes the missing difference zero.
  const auto at = [&](size_t k, int offset) -> const glm::vec2& {
    if (offset < 0) return points[k == 0 ? 0 : k - 1];
    return points[k + 1 >= n ? n - 1 : k + 1];
  };
  const auto outgoing = [&](size_t k) { return o1 * (points[k] - at(k, -1)) + o2 * (at(k, +1) - points[k]); };
  const auto incoming = [&](size_t k) { return i1 * (points[k] - at(k, -1)) + i2 * (at(k, +1) - points[k]); };

  // Five steps give s = 0, 0.25, 0.5, 0.75, 1, so neighbouring segments both emit their shared
  // point.
  const float delta = steps > 1 ? 1.0f / static_cast<float>(steps - 1) : 0.0f;
  out_points.reserve((n - 1) * static_cast<size_t>(steps));
  out_colours.reserve(out_points.capacity());
  for (size_t k = 0; k + 1 < n; ++k) {
    const glm::vec2 p0 = points[k], p1 = points[k + 1];
    const glm::vec2 t0 = outgoing(k), t1 = incoming(k + 1);
    const glm::vec2 cubic = 2.0f * p0 - 2.0f * p1 + t0 + t1;
    const glm::vec2 quadratic = -3.0f * p0 + 3.0f * p1 - 2.0f * t0 - t1;
    const glm::vec4 c0 = colour_at(colours, k), c1 = colour_at(colours, k + 1);
    float s = 0.0f;
    for (int32_t j = 0; j < steps; ++j, s += delta) {
      out_points.push_back(p0 + s * t0 + s * s * quadratic + s * s * s * cubic);
      out_colours.push_back(interpolate_colours ? c0 + s * (c1 - c0) : c0);
    }
  }
  dirty = false;
  deliver();
}

}  // namespace kavo::core
