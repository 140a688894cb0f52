#pragma once
// The display processing's formulas on the CPU, in double, written from the description of the two
// passes rather than from the programs, so the GPU's output is checked against an independent reading.
#include <array>
#include <functional>

namespace kavo::test {

using rgb = std::array<double, 3>;

// A lattice of n points per axis, value(r, g, b) at the lattice's coordinates in [0, 1], spanning the
// input domain domain_min..domain_max per channel (the first entry at the minimum, the last at the
// maximum).
struct reference_lut {
  int n = 0;
  std::function<rgb(double, double, double)> value;
  rgb domain_min{0.0, 0.0, 0.0};
  rgb domain_max{1.0, 1.0, 1.0};
  // Trilinear between lattice points, the colour placed on the domain and clamped to it first.
  rgb sample(const rgb& c) const;
};

struct image_reference_settings {
  double gamma = 1.0;  // already the program's (at least 0.01)
  double gain = 1.0;
  int mode = 0;
  const reference_lut* lut = nullptr;
};

// One texel of the frame texture (its first channel the blue sample) through the image pass, mask
// and blanking aside.
rgb image_pass(const rgb& texel, const image_reference_settings& settings);

// The PQ preview of a signal: decode, primaries to BT.709, knee and headroom mapping, sRGB encoding.
rgb pq_preview(const rgb& signal, int primaries, double headroom);

}  // namespace kavo::test
