#pragma once
// The LUT cache file, shared by the colour library's LUTs and the GPU LUT resources: one source, one
// file (see lut_manager::get_cache_filename). A 48-byte header (magic "KSLC", LUT_CACHE_VERSION, the
// source's modification time, the floats per lattice point, the lattice size N and the domain), then
// N^3 points of that many floats. The two sides keep 3 and 4 floats per point under the same name, so
// a reader takes a file only when its channel count, size and length are the ones it reads; a file of
// version 1 (no layout in its header) is a miss, whatever its length.
// Cache files lie in the shared /tmp under predictable names, so only files of this user that nobody
// else can write are read, and new ones are created exclusively and renamed into place.
#include <cstdint>

#include "color/io/regular_file.h"
#include "color/lut/lut_domain.h"
#include "core/fbstring.h"

namespace kavo::color {

inline constexpr uint64_t lut_cache_header_bytes = 48;

struct lut_cache_layout {
  uint32_t channels = 3;  // floats per lattice point: 3 (colour library) or 4 (GPU LUT resources)
  uint64_t size = 0;      // N
  lut_domain domain;

  uint64_t floats() const { return size * size * size * channels; }
};

// Checks the open cache `file` (read from `cache_path`) for `source_path` and a reader of `channels`
// floats per point: its owner and mode, magic, version, the source's current modification time, the
// channel count, a lattice size of 2..256, a usable domain and a length of exactly the header and the
// lattice. On true `layout` holds what the header says and the file stands at the first float. Each
// refusal is a debug line "<method>: ..." (a cache miss is normal, not an error).
bool open_lut_cache(regular_file& file, const fbstring& cache_path, const fbstring& source_path, uint32_t channels,
                    lut_cache_layout& layout, const char* method);

// Writes a cache of `layout.floats()` values for `source_path` through a create-exclusive temporary
// file that is renamed to `cache_path` unless a cache appeared there meanwhile. False, with a debug
// line, when no cache was written.
bool write_lut_cache(const fbstring& cache_path, const fbstring& source_path, const lut_cache_layout& layout,
                     const float* values, const char* method);

}  // namespace kavo::color
