#include "color/lut/lut.h"

#include <algorithm>
#include <cmath>

#include "core/log/logger.h"

namespace kavo::color {
namespace {

uint8_t to_byte_rounded(float value) {
  return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

uint8_t to_byte_truncated(float value) {
  return static_cast<uint8_t>(std::clamp(std::trunc(value), 0.0f, 255.0f));
}

}  // namespace

void lut::recalculate() {
  m_step = (m_size >= 1 && m_size <= 256) ? 256 / m_size : 0;
  // A step of 0 (no lattice) leaves the lookup tables at 0 rather than dividing by it.
  m_inv_step = m_step != 0 ? 1.0f / static_cast<float>(m_step) : 0.0f;
  for (unsigned i = 0; i < 256; ++i) m_step_mod[i] = m_step != 0 ? static_cast<uint8_t>(i % m_step) : 0;
}

void lut::set_size(uint64_t n) {
  m_size = n;
  recalculate();
}

void lut::create_identity(unsigned n) {
  if (n < min_size || n > max_size) {
    core::log()->error("Lut::create_identity: lattice size {} outside {}..{}", n, min_size, max_size);
    release();
    return;
  }
  set_size(n);
  m_values.resize(full_size());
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

void lut::release() {
  m_values.clear();
  m_size = 0;
}

bool lut::get_mapping_8_q(uint8_t r, uint8_t g, uint8_t b, uint8_t& r_out, uint8_t& g_out, uint8_t& b_out) {
  if (m_size == 0 || m_values.size() < full_size()) return false;
  const auto coordinate = [this](uint8_t x) {
    return std::min<uint64_t>(static_cast<uint64_t>(static_cast<float>(x) * m_inv_step), m_size - 1);
  };
  const uint64_t index = std::min(((coordinate(b) * m_size + coordinate(g)) * m_size + coordinate(r)) * 3,
                                  full_size() - 3);
  r_out = to_byte_rounded(m_values[index]);
  g_out = to_byte_rounded(m_values[index + 1]);
  b_out = to_byte_rounded(m_values[index + 2]);
  return true;
}

bool lut::get_mapping_8(uint8_t r, uint8_t g, uint8_t b, uint8_t& r_out, uint8_t& g_out, uint8_t& b_out) {
  if (m_size == 0 || m_step == 0 || m_values.size() < full_size()) return false;
  uint64_t hi[3];
  uint64_t lo[3];
  float weight[3];
  const uint8_t in[3] = {r, g, b};
  for (int c = 0; c < 3; ++c) {
    const unsigned x = std::min<unsigned>(in[c], 250);
    const unsigned rem = m_step_mod[x];
    if (rem != 0) {
      hi[c] = static_cast<uint64_t>(static_cast<float>(x + rem) * m_inv_step);
      lo[c] = static_cast<uint64_t>(static_cast<float>(x - rem) * m_inv_step);
      weight[c] = static_cast<float>(rem) / static_cast<float>(m_step);
    } else {
      hi[c] = lo[c] = static_cast<uint64_t>(static_cast<float>(x) * m_inv_step);
      weight[c] = 1.0f;
    }
    // For sizes that do not divide 256 the corners can pass the last lattice point.
    hi[c] = std::min(hi[c], m_size - 1);
    lo[c] = std::min(lo[c], m_size - 1);
  }
  const uint64_t h = ((hi[2] * m_size + hi[1]) * m_size + hi[0]) * 3;
  const uint64_t l = ((lo[2] * m_size + lo[1]) * m_size + lo[0]) * 3;
  uint8_t* out[3] = {&r_out, &g_out, &b_out};
  for (int c = 0; c < 3; ++c) {
    *out[c] = to_byte_truncated(m_values[h + c] * 255.0f * weight[c] + (1.0f - weight[c]) * m_values[l + c] * 255.0f);
  }
  return true;
}

bool lut::get_mapping_8_3d(uint8_t r, uint8_t g, uint8_t b, uint8_t& r_out, uint8_t& g_out, uint8_t& b_out) const {
  if (m_size == 0 || m_values.size() < full_size()) return false;
  const float s = static_cast<float>(m_size - 1) / 255.0f;
  uint64_t i0[3];
  uint64_t i1[3];
  float f[3];
  const uint8_t in[3] = {r, g, b};
  for (int c = 0; c < 3; ++c) {
    const float p = static_cast<float>(in[c]) * s;
    i0[c] = std::min<uint64_t>(static_cast<uint64_t>(p), m_size - 1);
    i1[c] = in[c] == 255 ? i0[c] : std::min<uint64_t>(i0[c] + 1, m_size - 1);
    f[c] = p - std::floor(p);
  }
  const auto at = [this](uint64_t ri, uint64_t gi, uint64_t bi, int c) {
    return m_values[((bi * m_size + gi) * m_size + ri) * 3 + c];
  };
  uint8_t* out[3] = {&r_out, &g_out, &b_out};
  for (int c = 0; c < 3; ++c) {
    const float c00 = at(i0[0], i0[1], i0[2], c) * (1 - f[0]) + at(i1[0], i0[1], i0[2], c) * f[0];
    const float c10 = at(i0[0], i1[1], i0[2], c) * (1 - f[0]) + at(i1[0], i1[1], i0[2], c) * f[0];
    const float c01 = at(i0[0], i0[1], i1[2], c) * (1 - f[0]) + at(i1[0], i0[1], i1[2], c) * f[0];
    const float c11 = at(i0[0], i1[1], i1[2], c) * (1 - f[0]) + at(i1[0], i1[1], i1[2], c) * f[0];
    const float c0 = c00 * (1 - f[1]) + c10 * f[1];
    const float c1 = c01 * (1 - f[1]) + c11 * f[1];
    *out[c] = to_byte_truncated((c0 * (1 - f[2]) + c1 * f[2]) * 255.0f);
  }
  return true;
}

}  // namespace kavo::color
