#pragma once
// The saturation curves of the _log and _log2 transforms: applied to S after the base conversion, their
// inverse before the conversion back. Both map 0 to 0 and 1 to 1 and lift low saturations, so the
// wheel gives more room to subtle colours.
#include <algorithm>

namespace kavo::color::saturation_curves {

inline float log_curve(float s) { return (1.0f - 1.0f / ((s + 0.5f) * 2.0f)) * 1.5f; }
inline float log_curve_inverse(float s) { return -1.0f / ((s / 1.5f - 1.0f) * 2.0f) - 0.5f; }

inline float log2_curve(float s) { return std::clamp((-0.5f / ((s + 0.07f) * 10.0f) + 0.7134f) * 1.5f, 0.0f, 1.0f); }
inline float log2_curve_inverse(float s) {
  return std::clamp(-0.5f / ((s / 1.5f - 0.7134f) * 10.0f) - 0.07f, 0.0f, 1.0f);
}

}  // namespace kavo::color::saturation_curves
