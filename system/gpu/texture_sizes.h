#pragma once
// Byte sizes of texture descriptions; those of pixel formats are in system/surfaces/pixel_format_bytes.h.
// The two depth formats have no byte size: they are only rendered into, never uploaded, downloaded or
// measured.
#include <cstdint>

#include "system/gpu/texture_desc.h"
#include "system/surfaces/pixel_format_bytes.h"

namespace kavo::system {

// Level-0 bytes (width x bytes per pixel x height x max(depth, 1)); 0 for a size <= 0, a format without
// a byte size, or a product that does not fit 64 bits.
uint64_t texture_descriptor_bytes(const texture_desc& desc);

// The same product without the checks.
int64_t texture_bytes(const texture_desc& desc);

// floor(log2(max(width, height))); 0 when that is not positive, where log2 has no integer answer.
int32_t max_mip_map_level(const texture_desc& desc);

}  // namespace kavo::system
