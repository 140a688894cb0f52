#pragma once
// Whole-file reading for files that are read once and kept in memory (ICC profiles, LUTs).
#include <cstdint>

#include "core/fbstring.h"

namespace kavo::fs {

// `bytes` receives the whole file; on any failure it is left empty. An empty file succeeds.
bool read_file(const fbstring& path, fbvector<uint8_t>& bytes);

}  // namespace kavo::fs

namespace kavo::core::utils {

// Inserts the file's bytes at the front of `bytes` (callers pass an empty vector) and returns the size.
// A file that cannot be opened or read gives 0 and leaves `bytes` as it was; so does a file of 4 GiB or
// more, whose size the 32-bit result cannot carry (one log line).
uint32_t read_file(const char* path, fbvector<uint8_t>& bytes);

}  // namespace kavo::core::utils
