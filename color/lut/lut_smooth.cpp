// lut::smooth: the LUT's own lattice through smooth_lut.
#include <utility>

#include "color/lut/lut.h"
#include "color/lut/lut_smoothing.h"

namespace kavo::color {

void lut::smooth(float radius_saturated, float radius_neutral, float saturation_range, float range_sigma) {
  // A lattice left short by a failed load would be read past its end.
  if (m_size == 0 || m_values.size() < full_size()) return;
  fbvector<float> smoothed(m_values);
  smooth_lut(m_values.data(), smoothed.data(), static_cast<unsigned>(m_size), uint8_t{3}, radius_saturated,
             radius_neutral, saturation_range, range_sigma);
  m_values = std::move(smoothed);
}

}  // namespace kavo::color
