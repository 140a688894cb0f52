/*
 * Builds identity lattices and maps 8-bit colours through a lattice. Changes of size or domain
 * here end in recalculate, which keeps the per-channel scale and offset in step with them; the
 * lookups use these and not the domain itself. Each lookup first checks that the values are
 * complete, since get_lut_data lets callers resize them, then places the codes with
 * lattice_position and converts the results with to_code. The lookups differ in the lattice points
 * they read: one, two or eight.
 */
#include "color/lut/lut.h"

#include <algorithm>
#include <cmath>

#include "core/log/logger.h"

namespace kavo::color {
namespace {

// Clamped before the conversion: a lattice value beyond 0..1 maps to the end code, and one that is not
// a number (a lattice written through get_lut_data) to 0 instead of an undefined conversion.
uint8_t to_code(double value) {
  const double limited = value > 0.0 ? (value < 1.0 ? value : 1.0) : 0.0;
  return static_cast<uint8_t>(std::lround(limited * 255.0));
}

}  // namespace

void lut::recalculate() {
  // The domain's span per code step: position = (x / 255 - min) / (max - min) * (N - 1).
  for (int c = 0; c < 3; ++c) {
    // Keeps the divisions below from meeting a zero span; every code then maps to position 0.
    if (m_size < 2 || !is_usable(m_domain)) {
      m_code_scale[c] = 0.0;
      m_code_offset[c] = 0.0;
      continue;
    }
    const double span = static_cast<double>(m_domain.max[c]) - m_domain.min[c];
    const auto last = static_cast<double>(m_size - 1);
    // For N = 33 over -1..1 the scale is 32 / 510 and the offset 16, so code 0 lands on position
    // 16 and code 255 on 32.
    m_code_scale[c] = last / (255.0 * span);
    m_code_offset[c] = -static_cast<double>(m_domain.min[c]) * last / span;
  }
}

void lut::set_size(uint64_t n) {
  m_size = n;
  recalculate();
}

void lut::set_domain(const lut_domain& domain) {
  m_domain = domain;
  recalculate();
}

void lut::create_identity(unsigned n) {
  // Drops the domain of an earlier load, and does so before set_size, whose recalculate reads it.
  m_domain = lut_domain{};
  if (n < min_size || n > max_size) {
    core::log()->error("Lut::create_identity: lattice size {} outside {}..{}", n, min_size, max_size);
    release();
    return;
  }
  set_size(n);
  m_values.resize(full_size());
  // For n = 3 the step is 0.5, and the second triplet written is 0.5, 0, 0 because red runs
  // fastest.
  const float scale = 1.0f / static_cast<float>(n - 1);
  size_t i = 0;
  for (unsigned b = 0; b < n; ++b)
    for (unsigned g = 0; g < n; ++g)
      for (unsigned r = 0; r < n; ++r) {
        m_values[i++] = static_cast<float>(r) * scale;
        m_values[i++] = static_cast<float>(g) * scale;
        m_values[i++] = static_cast<float>(b) * scale;
      }
}

fbvector<float>& lut::get_lut_data_rgba() {
  static fbvector<float> rgba;
  const uint64_t points = m_size * m_size * m_size;
  const uint64_t available = std::min<uint64_t>(points, m_values.size() / 3);
  rgba.resize(points * 4);
  for (uint64_t p = 0; p < available; ++p) {
    rgba[p * 4 + 0] = m_values[p * 3 + 0];
    rgba[p * 4 + 1] = m_values[p * 3 + 1];
    rgba[p * 4 + 2] = m_values[p * 3 + 2];
    rgba[p * 4 + 3] = 1.0f;
  }
  return rgba;
}

// The domain and the path keep their last values; only the lattice and its size go.
void lut::release() {
  m_values.clear();
  m_size = 0;
  recalculate();
}

double lut::lattice_position(uint8_t x, int c) const {
  const double p = static_cast<double>(x) * m_code_scale[c] + m_code_offset[c];
  // Callers must have refused an empty LUT, as m_size - 1 would wrap around for 0.
  return std::clamp(p, 0.0, static_cast<double>(m_size - 1));
}

bool lut::get_mapping_8_q(uint8_t r, uint8_t g, uint8_t b, uint8_t& r_out, uint8_t& g_out, uint8_t& b_out) {
  if (m_size == 0 || m_values.size() < full_size()) return false;
  const uint8_t in[3] = {r, g, b};
  uint64_t point[3];
  // Takes the nearest point: for N = 33 over 0..1, code 3 lies at 0.38 and goes to point 0, code 4
  // at 0.502 to point 1.
  for (int c = 0; c < 3; ++c) point[c] = static_cast<uint64_t>(std::lround(lattice_position(in[c], c)));
  // Point (1, 2, 3) of a 33-point lattice gives ((3 * 33 + 2) * 33 + 1) * 3 = 10002, the index of
  // its red value.
  const uint64_t index = ((point[2] * m_size + point[1]) * m_size + point[0]) * 3;
  r_out = to_code(m_values[index]);
  g_out = to_code(m_values[index + 1]);
  b_out = to_code(m_values[index + 2]);
  return true;
}

bool lut::get_mapping_8(uint8_t r, uint8_t g, uint8_t b, uint8_t& r_out, uint8_t& g_out, uint8_t& b_out) {
  if (m_size < 2 || m_values.size() < full_size()) return false;
  // Two corners: the lattice points below and above the input on every axis, blended per channel by
  // that channel's own fraction.
  const uint8_t in[3] = {r, g, b};
  uint64_t lo[3];
  uint64_t hi[3];
  double weight[3];
  for (int c = 0; c < 3; ++c) {
    const double p = lattice_position(in[c], c);
    // The cap keeps `hi` inside the lattice: for N = 33, position 32 gives lo 31, hi 32 and weight
    // 1 instead of a read at 33.
    lo[c] = std::min(static_cast<uint64_t>(p), m_size - 2);
    hi[c] = lo[c] + 1;
    weight[c] = p - static_cast<double>(lo[c]);
  }
  // The six mixed corners of the cell are not read. Where each output channel depends on its own
  // input alone, the result matches get_mapping_8_3d up to rounding.
  const uint64_t h = ((hi[2] * m_size + hi[1]) * m_size + hi[0]) * 3;
  const uint64_t l = ((lo[2] * m_size + lo[1]) * m_size + lo[0]) * 3;
  uint8_t* out[3] = {&r_out, &g_out, &b_out};
  for (int c = 0; c < 3; ++c) {
    *out[c] = to_code(static_cast<double>(m_values[h + c]) * weight[c] + (1.0 - weight[c]) * m_values[l + c]);
  }
  return true;
}

// Trilinear blend of the cell's eight corners, along red first, then green, then blue, so effects
// of one input channel on another output are interpolated too.
bool lut::get_mapping_8_3d(uint8_t r, uint8_t g, uint8_t b, uint8_t& r_out, uint8_t& g_out, uint8_t& b_out) const {
  if (m_size < 2 || m_values.size() < full_size()) return false;
  const uint8_t in[3] = {r, g, b};
  uint64_t i0[3];
  double f[3];
  for (int c = 0; c < 3; ++c) {
    const double p = lattice_position(in[c], c);
    i0[c] = std::min(static_cast<uint64_t>(p), m_size - 2);
    f[c] = p - static_cast<double>(i0[c]);
  }
  const auto at = [this](uint64_t ri, uint64_t gi, uint64_t bi, int c) {
    return static_cast<double>(m_values[((bi * m_size + gi) * m_size + ri) * 3 + c]);
  };
  const uint64_t r0 = i0[0], g0 = i0[1], b0 = i0[2];
  uint8_t* out[3] = {&r_out, &g_out, &b_out};
  for (int c = 0; c < 3; ++c) {
    // The two digits in these names are the green and blue steps from the lower corner: c10 is one
    // step up in green, c01 one step up in blue.
    const double c00 = at(r0, g0, b0, c) * (1 - f[0]) + at(r0 + 1, g0, b0, c) * f[0];
    const double c10 = at(r0, g0 + 1, b0, c) * (1 - f[0]) + at(r0 + 1, g0 + 1, b0, c) * f[0];
    const double c01 = at(r0, g0, b0 + 1, c) * (1 - f[0]) + at(r0 + 1, g0, b0 + 1, c) * f[0];
    const double c11 = at(r0, g0 + 1, b0 + 1, c) * (1 - f[0]) + at(r0 + 1, g0 + 1, b0 + 1, c) * f[0];
    const double c0 = c00 * (1 - f[1]) + c10 * f[1];
    const double c1 = c01 * (1 - f[1]) + c11 * f[1];
    *out[c] = to_code(c0 * (1 - f[2]) + c1 * f[2]);
  }
  return true;
}

}  // namespace kavo::color
