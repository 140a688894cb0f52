#pragma once
// The colour tests' own small files and their peers' readings of them: a .cube with a visible mapping
// that mixes the channels, an RGB display profile of other primaries and tone curves than sRGB, and
// what OpenColorIO and Little CMS's transicc make of the card through them.
#include <string>
#include <vector>

#include "tests/e2e/card_on_screen.h"

namespace kavo::e2e_test {

// A 17-point .cube: red darkened along a curve and lifted by green and blue, green brightened, blue's
// blacks raised; every output inside 0..1.
void write_graded_cube(const std::string& path);

// The bytes of an ICC v2 display profile (RGB, XYZ connection space): Adobe RGB (1998)'s primaries
// adapted to D50 and a gamma of 1.8 on each channel.
std::string wide_gamut_profile();

// OpenColorIO's FileTransform of `cube` (trilinear, as the image pass samples it) over the colours; empty
// when the peer failed.
std::vector<colour> ocio_applied(const std::string& cube, const std::vector<colour>& colours);

// transicc from its built-in sRGB to the profile at `profile_path`; empty when it failed.
std::vector<colour> transicc_applied(const std::string& profile_path, const std::vector<colour>& colours);

}  // namespace kavo::e2e_test
