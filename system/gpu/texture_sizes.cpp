#include "system/gpu/texture_sizes.h"

#include <algorithm>
#include <array>
#include <bit>

namespace kavo::system {
namespace {

// Indexed by the pixel-format value, 0-39.
constexpr std::array<int8_t, 40> bytes_per_pixel = {
    0,                       // none
    1, 1, 1, 1,              // R8 R8SN R8UI R8SI
    2, 2, 2, 2, 2,           // R16 R16SN R16UI R16SI R16F
    2, 2, 2, 2,              // RG8 RG8SN RG8UI RG8SI
    4, 4, 4,                 // R32UI R32SI R32F
    4, 4, 4, 4, 4,           // RG16 RG16SN RG16UI RG16SI RG16F
    4, 4, 4, 4, 4, 4, 4,     // RGBA8 RGBA8SN RGBA8UI RGBA8SI BGRA8 RGB10A2 RG11B10F
    8, 8, 8,                 // RG32UI RG32SI RG32F
    8, 8, 8, 8, 8,           // RGBA16 RGBA16SN RGBA16UI RGBA16SI RGBA16F
    16, 16, 16,              // RGBA32UI RGBA32SI RGBA32F
};

}  // namespace

int32_t texture_pixelformat_bytesize(uint32_t pixel_format) {
  return pixel_format < bytes_per_pixel.size() ? bytes_per_pixel[pixel_format] : 0;
}

uint64_t texture_descriptor_bytes(const texture_desc& desc) {
  const int32_t pixel_bytes = texture_pixelformat_bytesize(desc.pixel_format);
  if (desc.width <= 0 || desc.height <= 0 || pixel_bytes == 0) return 0;
  const auto depth = static_cast<uint64_t>(std::max(desc.depth, 1));
  uint64_t bytes = 0;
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
  return static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(size))) - 1;
}

}  // namespace kavo::system
