#include "color/lut/lut_domain.h"

#include <cmath>

namespace kavo::color {
namespace {

// Narrower spans give lattice scales (n - 1) / span that no float holds for the largest tables, and no
// colour LUT spans less.
constexpr double smallest_span = 1e-9;

}  // namespace

bool is_usable(const lut_domain& domain) {
  for (int c = 0; c < 3; ++c) {
    if (!std::isfinite(domain.min[c]) || !std::isfinite(domain.max[c])) return false;
    if (!(static_cast<double>(domain.max[c]) - domain.min[c] >= smallest_span)) return false;
  }
  return true;
}

lattice_mapping make_lattice_mapping(const lut_domain& domain, uint64_t n) {
  lattice_mapping mapping;
  if (n < 2 || !is_usable(domain)) return mapping;
  for (int c = 0; c < 3; ++c) {
    const double scale = static_cast<double>(n - 1) / (static_cast<double>(domain.max[c]) - domain.min[c]);
    mapping.scale[c] = static_cast<float>(scale);
    mapping.offset[c] = static_cast<float>(-static_cast<double>(domain.min[c]) * scale);
  }
  return mapping;
}

}  // namespace kavo::color
