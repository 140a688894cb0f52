#pragma once
// The input range that a LUT's lattice spans, per channel: the DOMAIN_MIN and DOMAIN_MAX lines of a
// .cube file, 0..1 when it has none. A colour is looked up at its place in that range, so a lattice
// read without its domain would be applied to the wrong inputs (a -0.25..1.25 domain shifts the
// middle grey by a third of the range).
#include <cstdint>

namespace kavo::color {

struct lut_domain {
  float min[3] = {0.0f, 0.0f, 0.0f};
  float max[3] = {1.0f, 1.0f, 1.0f};

  bool operator==(const lut_domain&) const = default;
};

// Finite bounds with max above min on every channel; a lookup divides by max - min.
bool is_usable(const lut_domain& domain);

// The lattice position of an input on a lattice of n points, per channel: p = x * scale + offset,
// which is (x - min) / (max - min) * (n - 1); callers clamp p to 0..n - 1. Computed in double so that
// the 0..1 domain gives scale n - 1 and offset 0 exactly.
struct lattice_mapping {
  float scale[3] = {0.0f, 0.0f, 0.0f};
  float offset[3] = {0.0f, 0.0f, 0.0f};
};
lattice_mapping make_lattice_mapping(const lut_domain& domain, uint64_t n);

}  // namespace kavo::color
