/*
 * Builds a colour-space transform in two steps: a class is picked from the requested kind, then
 * the chart settings are copied into its public fields. Callers work through the base class and
 * own the result.
 */
#include "color/spaces/color_transform_utils.h"

#include "color/spaces/hsl_transform.h"
#include "color/spaces/hsp_transform.h"
#include "color/spaces/hsv_transform.h"

namespace kavo::color::color_transform_utils {
namespace {

std::unique_ptr<color_transform> allocate(color_space kind) {
  switch (kind) {
    case color_space::hsv: return std::make_unique<hsv_transform>();
    case color_space::hsv_log: return std::make_unique<hsv_log_transform>();
    case color_space::hsv_log2: return std::make_unique<hsv_log2_transform>();
    case color_space::hsp: return std::make_unique<hsp_transform>();
    case color_space::hsp_log: return std::make_unique<hsp_log_transform>();
    case color_space::hsp_log2: return std::make_unique<hsp_log2_transform>();
    case color_space::hsl: return std::make_unique<hsl_transform>();
    case color_space::hsl_log: return std::make_unique<hsl_log_transform>();
    case color_space::hsl_log2: return std::make_unique<hsl_log2_transform>();
    // The fallback means a kind without a case still yields a working object, so callers never
    // receive null; failed allocation throws instead.
    default: return std::make_unique<hsp_transform>();
  }
}

}  // namespace

// The settings are stored as given, with no range check. A tolerance of 0 is acceptable, as the
// chart-line blend copes with the division.
std::unique_ptr<color_transform> create(color_space kind, float center_hue, float line_hue, float tolerance,
                                        bool falloff, float rotation) {
  auto transform = allocate(kind);
  transform->center_hue = center_hue;
  transform->line_hue = line_hue;
  transform->tolerance = tolerance;
  transform->falloff = falloff;
  transform->rotation = rotation;
  return transform;
}

}  // namespace kavo::color::color_transform_utils
