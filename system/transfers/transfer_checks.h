#pragma once
// The arithmetic that decides whether a transfer may go ahead: an upload's byte count, a readback's
// region inside its mip level. Pure functions, so the limits are tested without a GPU.
#include <cstdint>

#include "system/gpu/texture_desc.h"
#include "system/transfers/upload_conversion.h"

namespace kavo::system {

// Images above this many bytes are refused: the caller's copy and the GPU's copy would not fit the
// 32-bit sizes the GL calls take.
inline constexpr uint64_t max_upload_bytes = 2'147'483'647;

// The texture bytes of a valid upload request (pixels, 2D or 3D, usage 1, one sample, a sized format
// that the conversion writes, data that covers the image in the conversion's source texels), or 0 when
// the request is refused.
uint64_t upload_request_bytes(const texture_desc& desc, upload_conversion conversion = upload_conversion::none);

struct readback_region {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytes_per_pixel = 0;
  uint64_t row_bytes = 0;          // packed rows of the result
  uint64_t aligned_row_bytes = 0;  // rows of the GPU-side copy, a multiple of 64
  uint32_t rows = 0;

  uint64_t readback_bytes() const { return aligned_row_bytes * rows; }
  uint64_t result_bytes() const { return row_bytes * rows; }
};

// Rows of the GPU-side copy are padded to this many bytes.
inline constexpr uint64_t readback_row_alignment = 64;

// The region of mip level `mip_level` that a readback of (x, y, width, height) reads; width or height
// 0 means the whole level. False when the level does not exist or the region leaves it.
bool compute_readback_region(const texture_desc& desc, uint32_t mip_level, int32_t x, int32_t y, int32_t width,
                             int32_t height, readback_region& out);

}  // namespace kavo::system
