#pragma once
// A dense polyline with a colour per point through 2D control points (a Kochanek-Bartels cubic
// Hermite spline), for drawing curves. The owner sets `dirty` after changing any input; build() only
// recomputes then.
#include <cstdint>
#include <functional>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "core/fbstring.h"

namespace kavo::core {

struct kochanek_bartels_spline {
  int32_t steps = 0;  // output points per segment, both ends included; raised to 1 when below
  float tension = 0;  // all three 0: a Catmull-Rom spline
  float bias = 0;
  float continuity = 0;
  bool interpolate_colours = false;  // else each point takes its segment's first colour
  bool dirty = true;
  fbvector<glm::vec2> points;
  // One per point; with fewer, the points past the end take the last colour (opaque white when
  // there is none).
  fbvector<glm::vec4> colours;
  fbvector<glm::vec2> out_points;
  fbvector<glm::vec4> out_colours;

  using callback_fn = std::function<void(const fbvector<glm::vec2>&, const fbvector<glm::vec4>&)>;
  // Rebuilds when dirty and there are two or more points (fewer give empty outputs and stay dirty),
  // then hands the outputs to `callback` when it is not empty.
  void build(callback_fn callback);
};

}  // namespace kavo::core
