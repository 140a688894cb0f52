#pragma once
// The GPU system's own .cube readers, RGBA (or RGB) floats straight into a caller's buffer. They never
// throw: a size line without a number, an unreadable file or short data is a false result.
#include <cstdint>

#include "system/luts/lut_desc.h"

namespace kavo::system {

// The first line of at least 11 characters that holds "LUT_1D_SIZE" (looked for first) or
// "LUT_3D_SIZE" sets `type`; its number is read from the line's index 12, so the keyword must start
// the line. With `use_cache`, a usable cache file answers first (3D).
bool load_lut_size_slow(const char* path, unsigned long& size, lut_type& type, int channels, bool use_cache);
// size x channels floats: lines that start with a digit and hold exactly three numbers.
bool load_lut_slow_1d(const char* path, unsigned long size, int channels, float* out);
// size^3 x channels floats, red fastest; with `use_cache` from the cache file when it is usable, and
// a cache is written when there was none and the text gave the whole lattice.
bool load_lut_slow_3d(const char* path, bool use_cache, unsigned long size, int channels, float* out);

}  // namespace kavo::system
