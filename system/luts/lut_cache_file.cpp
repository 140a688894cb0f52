#include "system/luts/lut_cache_file.h"

#include <cmath>

#include "color/io/regular_file.h"
#include "color/lut/lut_cache_format.h"
#include "color/lut/lut_manager.h"

namespace kavo::system {

fbstring get_lut_cache_filename(const char* path) {
  return kavo::color::lut_manager::get_cache_filename(path != nullptr ? path : "");
}

uint64_t read_lut_cache_size(const char* cache_path, const char* source_path, int channels) {
  if (cache_path == nullptr || source_path == nullptr || channels <= 0) return 0;
  kavo::color::regular_file file(cache_path, false);
  if (!kavo::color::open_lut_cache(file, cache_path, source_path, "read_lut_cache_size")) return 0;
  const uint64_t floats = ((file.size() - kavo::color::lut_cache_header_bytes) / static_cast<uint64_t>(channels)) / 4u;
  return static_cast<uint64_t>(std::cbrt(static_cast<float>(floats)));
}

bool read_lut_cache(const char* cache_path, const char* source_path, unsigned long size, int channels, float* out) {
  if (cache_path == nullptr || source_path == nullptr || out == nullptr || channels <= 0) return false;
  kavo::color::regular_file file(cache_path, false);
  if (!kavo::color::open_lut_cache(file, cache_path, source_path, "read_lut_cache")) return false;
  const uint64_t payload = file.size() - kavo::color::lut_cache_header_bytes;
  const uint64_t expected = static_cast<uint64_t>(size) * size * size * static_cast<uint64_t>(channels);
  if (payload / 4u != expected || payload % 4u != 0) return false;
  return file.read_exact(out, expected * sizeof(float));
}

void create_lut_cache(const char* cache_path, const char* source_path, unsigned long size, int channels,
                      const float* data) {
  if (cache_path == nullptr || source_path == nullptr || data == nullptr || channels <= 0) return;
  const uint64_t floats = static_cast<uint64_t>(size) * size * size * static_cast<uint64_t>(channels);
  kavo::color::write_lut_cache(cache_path, source_path, data, floats, "create_lut_cache");
}

}  // namespace kavo::system
