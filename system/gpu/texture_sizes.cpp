/*
 * Computes level-0 byte sizes and the highest mip level from a texture description, without
 * touching the GPU. The two size functions differ only in how they treat bad input: one answers 0,
 * the other lets the product wrap.
 */
#include "system/gpu/texture_sizes.h"

#include <algorithm>
#include <bit>

namespace kavo::system {

uint64_t texture_descriptor_bytes(const texture_desc& desc) {
  const int32_t pixel_bytes = texture_pixelformat_bytesize(desc.pixel_format);
  if (desc.width <= 0 || desc.height <= 0 || pixel_bytes == 0) return 0;
  const auto depth = static_cast<uint64_t>(std::max(desc.depth, 1));
  uint64_t bytes = 0;
  // Each step is checked because an overflow leaves a wrapped value in bytes. For 1920 x 1080 at 4
  // bytes: 7680, then 8294400, then times the depth.
  if (__builtin_mul_overflow(static_cast<uint64_t>(desc.width), static_cast<uint64_t>(pixel_bytes), &bytes) ||
      __builtin_mul_overflow(bytes, static_cast<uint64_t>(desc.height), &bytes) ||
      __builtin_mul_overflow(bytes, depth, &bytes)) {
    return 0;
  }
  return bytes;
}

int64_t texture_bytes(const texture_desc& desc) {
  // Wrapping unsigned arithmetic: an absurd size gives a wrong number, never undefined behaviour.
  const uint64_t product = static_cast<uint64_t>(texture_pixelformat_bytesize(desc.pixel_format)) *
                           static_cast<uint64_t>(static_cast<int64_t>(desc.width)) *
                           static_cast<uint64_t>(static_cast<int64_t>(desc.height)) *
                           static_cast<uint64_t>(static_cast<int64_t>(std::max(desc.depth, 1)));
  return static_cast<int64_t>(product);
}

int32_t max_mip_map_level(const texture_desc& desc) {
  const int32_t size = std::max(desc.width, desc.height);
  if (size <= 0) return 0;
  // bit_width(1920) is 11, so the highest level is 10; a 1 x 1 texture gives 0.
  return static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(size))) - 1;
}

}  // namespace kavo::system
