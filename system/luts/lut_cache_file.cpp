/*
 * Joins the GPU system's plain paths and buffers to the colour library's cache format. Both
 * readers let open_lut_cache check the file and fill a layout; the size reader stops there, the
 * other goes on to the floats. A caller asks for the size first, because `out` comes without a
 * length and must already hold the whole lattice.
 */
#include "system/luts/lut_cache_file.h"

#include "color/io/regular_file.h"
#include "color/lut/lut_cache_format.h"
#include "color/lut/lut_manager.h"

namespace kavo::system {

using kavo::color::lut_cache_layout;

fbstring get_lut_cache_filename(const char* path) {
  return kavo::color::lut_manager::get_cache_filename(path != nullptr ? path : "");
}

uint64_t read_lut_cache_size(const char* cache_path, const char* source_path, int channels) {
  if (cache_path == nullptr || source_path == nullptr || channels <= 0) return 0;
  kavo::color::regular_file file(cache_path, false);
  lut_cache_layout layout;
  if (!kavo::color::open_lut_cache(file, cache_path, source_path, static_cast<uint32_t>(channels), layout,
                                   "read_lut_cache_size")) {
    return 0;
  }
  return layout.size;
}

bool read_lut_cache(const char* cache_path, const char* source_path, unsigned long size, int channels, float* out,
                    kavo::color::lut_domain* domain) {
  if (cache_path == nullptr || source_path == nullptr || out == nullptr || channels <= 0) return false;
  kavo::color::regular_file file(cache_path, false);
  lut_cache_layout layout;
  if (!kavo::color::open_lut_cache(file, cache_path, source_path, static_cast<uint32_t>(channels), layout,
                                   "read_lut_cache")) {
    return false;
  }
  // The size is compared before the read, since the byte count comes from the file: a 64 lattice
  // read into a buffer made for 32 would overrun it.
  if (layout.size != size || !file.read_exact(out, layout.floats() * sizeof(float))) return false;
  // Set only after the floats are in, so a false result leaves the caller's domain alone.
  if (domain != nullptr) *domain = layout.domain;
  return true;
}

void create_lut_cache(const char* cache_path, const char* source_path, unsigned long size, int channels,
                      const float* data, const kavo::color::lut_domain& domain) {
  if (cache_path == nullptr || source_path == nullptr || data == nullptr || channels <= 0) return;
  lut_cache_layout layout;
  layout.channels = static_cast<uint32_t>(channels);
  layout.size = size;
  layout.domain = domain;
  kavo::color::write_lut_cache(cache_path, source_path, layout, data, "create_lut_cache");
}

}  // namespace kavo::system
