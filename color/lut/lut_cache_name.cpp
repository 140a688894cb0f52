/*
 * Derives the cache name from the path's text alone, without touching the file, so relative and
 * absolute spellings hash separately.
 */
#include <cstdint>
#include <string>

#include "color/lut/lut_manager.h"

namespace kavo::color {

fbstring lut_manager::get_cache_filename(const fbstring& path) {
  uint32_t hash = 2166136261u;
  for (const char c : path) {
    hash *= 16777619u;
    hash ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
  }
  return "/tmp/" + std::to_string(hash) + ".cache";
}

}  // namespace kavo::color
