#pragma once
// The process-wide catalogue of LUTs. For now it holds only the cache-file name rule that the LUT
// readers and the GPU LUT resources share.
#include "core/fbstring.h"

namespace kavo::color {

class lut_manager {
 public:
  // "/tmp/<hash>.cache". The hash is FNV-1 over the path's bytes with each byte sign-extended before the
  // exclusive or, so bytes 0x80..0xFF flip the upper bits too: cache files already on disk and the GPU
  // side were named this way, so the rule must not change.
  static fbstring get_cache_filename(const fbstring& path);
};

}  // namespace kavo::color
