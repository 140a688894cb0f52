#pragma once
// The GL counterpart of every system pixel format. With these formats and alignment 1 the bytes in
// memory match the designed layouts (16- and 32-bit words little-endian), so uploads and read-backs
// keep their byte order. GL has one internal format for RGBA8 and BGRA8: a texture records its system
// format itself and the pair (internal format, format) tells them apart.
#include <cstdint>

namespace kavo::system {

struct gl_pixel_format {
  uint32_t internal_format = 0;  // GLenum
  uint32_t format = 0;           // GLenum of client data
  uint32_t type = 0;             // GLenum of client data
  bool integer = false;          // sampled with nearest filtering only
};

// The GL formats of system format 1-41; null for 0 and anything above.
const gl_pixel_format* gl_pixel_format_for(uint32_t pixel_format);

// The system format with exactly this internal format and client format; 0 when there is none.
uint32_t from_gl_pixel_format(uint32_t internal_format, uint32_t format);

}  // namespace kavo::system
