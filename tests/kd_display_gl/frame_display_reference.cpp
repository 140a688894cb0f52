/*
 * Works out, one colour at a time, what the two display passes should produce. image_pass applies
 * gamma and gain, then shows a channel, the luma or the result of reference_lut::sample;
 * pq_preview separately turns a PQ signal into sRGB-encoded colour. Neither calls the other, and
 * nothing is remembered between calls.
 */
#include "tests/kd_display_gl/frame_display_reference.h"

#include <algorithm>
#include <cmath>

namespace kavo::test {

// Needs n of at least 2, `value` set and a non-empty domain on each axis, as it divides by n - 1
// and by the span. With n = 3 on 0..1, an input of 0.75 sits at 1.5: low 1, fraction 0.5.
rgb reference_lut::sample(const rgb& c) const {
  double position[3];
  int low[3];
  double fraction[3];
  for (int axis = 0; axis < 3; ++axis) {
    const double across = (c[axis] - domain_min[axis]) / (domain_max[axis] - domain_min[axis]);
    position[axis] = std::clamp(across, 0.0, 1.0) * (n - 1);
    // At the top of the domain this keeps low + 1 inside the lattice; the fraction is then 1.
    low[axis] = std::min(static_cast<int>(std::floor(position[axis])), n - 2);
    fraction[axis] = position[axis] - low[axis];
  }
  rgb out{0.0, 0.0, 0.0};
  for (int corner = 0; corner < 8; ++corner) {
    double weight = 1.0;
    double at[3];
    for (int axis = 0; axis < 3; ++axis) {
      // Each bit of `corner` picks the lower or upper point on one axis: corner 5 is upper on axes
      // 0 and 2.
      const int step = (corner >> axis) & 1;
      weight *= step != 0 ? fraction[axis] : 1.0 - fraction[axis];
      at[axis] = static_cast<double>(low[axis] + step) / (n - 1);
    }
    const rgb v = value(at[0], at[1], at[2]);
    for (int k = 0; k < 3; ++k) out[k] += weight * v[k];
  }
  return out;
}

rgb image_pass(const rgb& texel, const image_reference_settings& s) {
  rgb c{texel[2], texel[1], texel[0]};
  for (double& v : c) {
    // A negative base with a fractional exponent would give NaN, so the sign is put back
    // afterwards: -0.25 at gamma 2 becomes -0.5.
    const double magnitude = std::pow(std::abs(v), 1.0 / s.gamma);
    v = (v < 0.0 ? -magnitude : magnitude) * s.gain;
  }
  // Modes 1 to 4 return before the LUT is consulted.
  switch (s.mode) {
    case 1: return {c[0], c[0], c[0]};
    case 2: return {c[1], c[1], c[1]};
    case 3: return {c[2], c[2], c[2]};
    case 4: {
      const double y = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
      return {y, y, y};
    }
    default: return s.lut != nullptr ? s.lut->sample(c) : c;
  }
}

rgb pq_preview(const rgb& signal, int primaries, double headroom) {
  const double m1 = 2610.0 / 16384.0, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
  rgb linear{};
  for (int k = 0; k < 3; ++k) {
    const double e = std::pow(std::clamp(signal[k], 0.0, 1.0), 1.0 / m2);
    // Scales 203 cd/m² to 1.0, so a signal of 1 gives 10000 / 203, about 49.26.
    linear[k] = std::pow(std::max(e - c1, 0.0) / (c2 - c3 * e), 1.0 / m1) * 10000.0 / 203.0;
  }
  static const double bt2020[3][3] = {
      {1.660491, -0.587641, -0.072850}, {-0.124550, 1.132900, -0.008349}, {-0.018151, -0.100579, 1.118730}};
  static const double p3[3][3] = {{1.224940, -0.224940, 0.0}, {-0.042057, 1.042057, 0.0}, {-0.019638, -0.078636, 1.098274}};
  rgb c = linear;
  // Other values of `primaries` leave the colour unconverted.
  if (primaries == 0 || primaries == 1) {
    const double(&m)[3][3] = primaries == 0 ? bt2020 : p3;
    for (int row = 0; row < 3; ++row) c[row] = m[row][0] * linear[0] + m[row][1] * linear[1] + m[row][2] * linear[2];
  }
  const double y = std::max(0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2], 0.0);
  const double knee = std::max(headroom - 0.75, 0.25);
  // Joins the straight part at 0.75 with slope 1. At headroom 1 the knee is 0.25, so y = 1 maps to
  // about 0.908.
  const double mapped = y <= 0.75 ? y : 0.75 + knee * (1.0 - std::exp((0.75 - y) / knee));
  for (double& v : c) v *= mapped / std::max(y, 0.000001);
  // Above headroom 1 the channels shrink together, keeping their ratios.
  if (headroom > 1.0) {
    const double peak = std::max({c[0], c[1], c[2], 0.000001});
    for (double& v : c) v *= std::min(1.0, headroom / peak);
  } else {
    // Otherwise f is the largest share of the distance from grey that fits 0..headroom: grey 0.5
    // and a channel at 1.5 with headroom 1 give f = 0.5.
    double f = 1.0;
    rgb d{};
    for (int k = 0; k < 3; ++k) {
      d[k] = c[k] - mapped;
      if (d[k] < 0.0) f = std::min(f, mapped / -d[k]);
      if (d[k] > 0.0) f = std::min(f, (headroom - mapped) / d[k]);
    }
    for (int k = 0; k < 3; ++k) c[k] = std::max(mapped + d[k] * std::clamp(f, 0.0, 1.0), 0.0);
  }
  for (double& v : c) {
    const double a = std::abs(v);
    const double encoded = a > 0.0031308 ? 1.055 * std::pow(a, 1.0 / 2.4) - 0.055 : 12.92 * a;
    v = v < 0.0 ? -encoded : encoded;
  }
  return c;
}

}  // namespace kavo::test
