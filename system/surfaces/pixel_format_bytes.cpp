#include "system/surfaces/pixel_format_bytes.h"

#include <array>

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

}  // namespace kavo::system
