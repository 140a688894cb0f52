#pragma once
// The GPU system's .cube readers, RGBA (or RGB) floats straight into a caller's buffer. They read the
// files by the colour library's grammar (color/lut/cube_passes.h), so a file loads here exactly when
// the colour library's line reader takes it, and 1D tables by the same rules. They never throw: a size
// line without a number, an unreadable file or short data is a false result.
#include <cstdint>

#include "color/lut/lut_domain.h"
#include "system/luts/lut_desc.h"

namespace kavo::system {

// The first keyword line "LUT_1D_SIZE" or "LUT_3D_SIZE" (after leading blanks) sets `type` and `size`;
// a file that holds both (a 1D shaper before a 3D lattice) is refused with an error line. With
// `use_cache`, a usable cache file of `channels` floats a point answers first (3D).
bool load_lut_size_slow(const char* path, unsigned long& size, lut_type& type, int channels, bool use_cache);
// size x channels floats of a 1D table, and its domain.
bool load_lut_slow_1d(const char* path, unsigned long size, int channels, float* out, kavo::color::lut_domain& domain);
// size^3 x channels floats, red fastest, and the lattice's domain; with `use_cache` from the cache
// file when it is usable, and a cache is written when there was none and the text gave the whole
// lattice.
bool load_lut_slow_3d(const char* path, bool use_cache, unsigned long size, int channels, float* out,
                      kavo::color::lut_domain& domain);

}  // namespace kavo::system
