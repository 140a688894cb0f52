#pragma once
// The LUT cache file, shared by the colour library's LUTs and the GPU LUT resources: a 16-byte header
// (magic "KSLC", LUT_CACHE_VERSION, the source's modification time) followed by the lattice's floats.
// Cache files lie in the shared /tmp under predictable names, so only files of this user that nobody
// else can write are read, and new ones are created exclusively and renamed into place.
#include <cstdint>

#include "color/io/regular_file.h"
#include "core/fbstring.h"

namespace kavo::color {

inline constexpr uint64_t lut_cache_header_bytes = 16;

// Checks the open cache `file` (read from `cache_path`) for `source_path`: its owner and mode, magic,
// version and the source's current modification time. On true the file stands just after the header.
// Each refusal is a debug line "<method>: ..." (a cache miss is normal, not an error).
bool open_lut_cache(regular_file& file, const fbstring& cache_path, const fbstring& source_path,
                    const char* method);

// Writes a cache of `floats` values for `source_path` through a create-exclusive temporary file that
// is renamed to `cache_path` unless a cache appeared there meanwhile. False, with a debug line, when
// no cache was written.
bool write_lut_cache(const fbstring& cache_path, const fbstring& source_path, const float* values, uint64_t floats,
                     const char* method);

}  // namespace kavo::color
