#pragma once
// The LUT cache file as the GPU system reads and writes it: the colour library's cache format
// (color/lut/lut_cache_format.h) with `channels` floats per point (the colour library writes 3), under
// the colour library's name rule.
#include <cstdint>

#include "color/lut/lut_domain.h"
#include "core/fbstring.h"

namespace kavo::system {

fbstring get_lut_cache_filename(const char* path);
// N, or 0 when the file is missing, foreign, of another version, older than its source, or holds
// another channel count or no whole lattice.
uint64_t read_lut_cache_size(const char* cache_path, const char* source_path, int channels);
// True when the file holds a lattice of `size` with `channels` floats a point, read into `out` (and
// its domain into `domain` when given).
bool read_lut_cache(const char* cache_path, const char* source_path, unsigned long size, int channels, float* out,
                    kavo::color::lut_domain* domain = nullptr);
// Nothing is reported when the file cannot be written: the load's result never depends on the cache.
void create_lut_cache(const char* cache_path, const char* source_path, unsigned long size, int channels,
                      const float* data, const kavo::color::lut_domain& domain = {});

}  // namespace kavo::system
