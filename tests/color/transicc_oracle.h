#pragma once
// Little CMS's transicc as an independent reference: it converts RGB triplets (0..1 here, 0..255 on
// its command line) from sRGB to a profile with perceptual intent, in double precision.
#include <array>
#include <string>
#include <vector>

namespace kavo::test {

using rgb = std::array<float, 3>;

// The outputs in input order; empty when transicc failed or printed a different number of lines.
std::vector<rgb> transicc_from_srgb(const std::string& profile_path, const std::vector<rgb>& inputs);

// A fixed spread of colours: a 7 x 7 x 7 grid with its corners, and seeded pseudo-random points.
std::vector<rgb> sample_colours();

}  // namespace kavo::test
