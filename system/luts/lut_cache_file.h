#pragma once
// The LUT cache file as the GPU system reads and writes it: "KSLC", a u32 version, the source's i64
// modification time, then the lattice with `channels` floats per point (the colour library writes 3).
// Same name rule as the colour library's. The files live in the shared /tmp under predictable names:
// one is read only when this user owns it and nobody else may write it, and one is created under a
// private temporary name and renamed into place without replacing anything.
#include <cstdint>

#include "core/fbstring.h"

namespace kavo::system {

fbstring get_lut_cache_filename(const char* path);
// N, or 0 when the file is missing, foreign, of another version or older than its source.
uint64_t read_lut_cache_size(const char* cache_path, const char* source_path, int channels);
// True when the payload is exactly size^3 x channels floats and was read into `out`.
bool read_lut_cache(const char* cache_path, const char* source_path, unsigned long size, int channels, float* out);
// Nothing is reported when the file cannot be written: the load's result never depends on the cache.
void create_lut_cache(const char* cache_path, const char* source_path, unsigned long size, int channels,
                      const float* data);

}  // namespace kavo::system
