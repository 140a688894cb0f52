/*
 * Translates between system pixel format numbers and GL's triple of internal format, client format
 * and client type. One constant table serves both directions: forward it is indexed by the format
 * number, backward it is searched row by row. A row's position is therefore its format number, and
 * inserting or reordering rows would change what each number means. Nothing here calls GL or
 * changes state, so no context is needed.
 */
#include "system/backends/gl_pixel_formats.h"

#include <epoxy/gl.h>

#include <array>

namespace kavo::system {
namespace {

// Serves the normalized, floating-point and depth rows alike: what they share is that the integer
// flag stays false.
constexpr gl_pixel_format norm(GLenum internal, GLenum format, GLenum type) { return {internal, format, type, false}; }
// GL demands the _INTEGER client formats for integer textures and refuses a mix with the plain
// ones, so rows made here pair the two.
constexpr gl_pixel_format integer(GLenum internal, GLenum format, GLenum type) { return {internal, format, type, true}; }

// Indexed by system format value; row 0 stands for "none".
constexpr std::array<gl_pixel_format, 42> formats = {
    gl_pixel_format{},
    norm(GL_R8, GL_RED, GL_UNSIGNED_BYTE),                      // 1 R8
    norm(GL_R8_SNORM, GL_RED, GL_BYTE),                         // 2 R8SN
    integer(GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE),         // 3 R8UI
    integer(GL_R8I, GL_RED_INTEGER, GL_BYTE),                   // 4 R8SI
    norm(GL_R16, GL_RED, GL_UNSIGNED_SHORT),                    // 5 R16
    norm(GL_R16_SNORM, GL_RED, GL_SHORT),                       // 6 R16SN
    integer(GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT),       // 7 R16UI
    integer(GL_R16I, GL_RED_INTEGER, GL_SHORT),                 // 8 R16SI
    norm(GL_R16F, GL_RED, GL_HALF_FLOAT),                       // 9 R16F
    norm(GL_RG8, GL_RG, GL_UNSIGNED_BYTE),                      // 10 RG8
    norm(GL_RG8_SNORM, GL_RG, GL_BYTE),                         // 11 RG8SN
    integer(GL_RG8UI, GL_RG_INTEGER, GL_UNSIGNED_BYTE),         // 12 RG8UI
    integer(GL_RG8I, GL_RG_INTEGER, GL_BYTE),                   // 13 RG8SI
    integer(GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT),         // 14 R32UI
    integer(GL_R32I, GL_RED_INTEGER, GL_INT),                   // 15 R32SI
    norm(GL_R32F, GL_RED, GL_FLOAT),                            // 16 R32F
    norm(GL_RG16, GL_RG, GL_UNSIGNED_SHORT),                    // 17 RG16
    norm(GL_RG16_SNORM, GL_RG, GL_SHORT),                       // 18 RG16SN
    integer(GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT),       // 19 RG16UI
    integer(GL_RG16I, GL_RG_INTEGER, GL_SHORT),                 // 20 RG16SI
    norm(GL_RG16F, GL_RG, GL_HALF_FLOAT),                       // 21 RG16F
    norm(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE),                  // 22 RGBA8
    norm(GL_RGBA8_SNORM, GL_RGBA, GL_BYTE),                     // 23 RGBA8SN
    integer(GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE),     // 24 RGBA8UI
    integer(GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE),               // 25 RGBA8SI
    norm(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE),                  // 26 BGRA8: memory B,G,R,A; shaders see RGBA
    norm(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV), // 27 RGB10A2: red in bits 0-9
    norm(GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV),  // 28 RG11B10F
    integer(GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT),         // 29 RG32UI
    integer(GL_RG32I, GL_RG_INTEGER, GL_INT),                   // 30 RG32SI
    norm(GL_RG32F, GL_RG, GL_FLOAT),                            // 31 RG32F
    norm(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT),                // 32 RGBA16
    norm(GL_RGBA16_SNORM, GL_RGBA, GL_SHORT),                   // 33 RGBA16SN
    integer(GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT),   // 34 RGBA16UI
    integer(GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT),             // 35 RGBA16SI
    norm(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT),                   // 36 RGBA16F
    integer(GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT),     // 37 RGBA32UI
    integer(GL_RGBA32I, GL_RGBA_INTEGER, GL_INT),               // 38 RGBA32SI
    norm(GL_RGBA32F, GL_RGBA, GL_FLOAT),                        // 39 RGBA32F
    norm(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT),  // 40 DEPTH32F
    norm(GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV),  // 41 DEPTH32F_STENCIL8
};

}  // namespace

// The result points into the constant table, so it stays valid for the whole run and needs no
// release.
const gl_pixel_format* gl_pixel_format_for(uint32_t pixel_format) {
  // The table has 42 rows, so 41 is the last number with an answer and 42 already gives null. Row
  // 0 exists only to keep the other indexes in step and is never handed out.
  if (pixel_format == 0 || pixel_format >= formats.size()) return nullptr;
  return &formats[pixel_format];
}

// Both values must match because GL_RGBA8 occurs twice. Asked for GL_RGBA8 with GL_BGRA, the
// search passes row 22, whose client format is GL_RGBA, and returns 26.
uint32_t from_gl_pixel_format(uint32_t internal_format, uint32_t format) {
  // Starts at 1 so that a pair of zeros cannot match the empty row.
  for (uint32_t value = 1; value < formats.size(); ++value) {
    if (formats[value].internal_format == internal_format && formats[value].format == format) return value;
  }
  return 0;
}

}  // namespace kavo::system
