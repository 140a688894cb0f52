// Every sized pixel format keeps its bytes through an upload and a read-back with the GL table's
// client format: the byte layouts the rest of the system relies on.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <vector>

#include "system/backends/gl_pixel_formats.h"
#include "system/backends/gl_texture_storage.h"
#include "system/gpu/texture_sizes.h"
#include "system/harness/frame_harness.h"
#include "tests/system_gl/texel_bytes.h"

namespace {
using namespace kavo::system;
using kavo::test::put_value;

// Values that survive storage exactly: no snorm -1 twins (0x80, 0x8000), no NaN or infinity.
std::vector<uint8_t> pattern(const gl_pixel_format& gl, size_t bytes) {
  std::vector<uint8_t> data(bytes);
  // The GL type alone picks the filler, because it fixes the size of one stored value and which
  // bit patterns are special. Bytes past the last whole value would stay zero.
  switch (gl.type) {
    case GL_UNSIGNED_BYTE:
    case GL_BYTE:
      for (size_t i = 0; i < bytes; ++i) {
        // The odd factor 37 keeps the bytes distinct for 256 steps: 11, 48, 85 and so on. At i =
        // 17 it gives 640, which is 0x80 in a byte, so a 24-byte texture of four 8-bit channels
        // does reach the replacement below.
        auto v = static_cast<uint8_t>(i * 37 + 11);
        data[i] = v == 0x80 ? 0x81 : v;
      }
      break;
    case GL_UNSIGNED_SHORT:
    case GL_SHORT:
      for (size_t i = 0; i < bytes / 2; ++i) {
        // From i = 8 the value passes 32768 (8 * 4099 + 7 = 32799, or 0x801F), so larger formats
        // also carry negative signed values.
        auto v = static_cast<uint16_t>(i * 4099 + 7);
        put_value<uint16_t>(data, i, v == 0x8000 ? 0x8001 : v);
      }
      break;
    case GL_HALF_FLOAT:
      // 0x3C00 is 1.0 as a half float. Only the ten mantissa bits change, so each value lies in
      // [1, 2) and the exponent can't reach the one for NaN or infinity.
      for (size_t i = 0; i < bytes / 2; ++i) put_value<uint16_t>(data, i, static_cast<uint16_t>(0x3C00 + (i * 53) % 1024));
      break;
    case GL_FLOAT:
      for (size_t i = 0; i < bytes / 4; ++i) put_value<float>(data, i, (static_cast<float>(i) - 5.0f) * 0.375f);
      break;
    case GL_UNSIGNED_INT:
    case GL_INT:
    case GL_UNSIGNED_INT_2_10_10_10_REV:
      // Every bit pattern is a valid value for these types, so the product may wrap and only its
      // low 32 bits are kept.
      for (size_t i = 0; i < bytes / 4; ++i) put_value<uint32_t>(data, i, static_cast<uint32_t>(i * 2654435761u));
      break;
    case GL_UNSIGNED_INT_10F_11F_11F_REV:
      for (size_t i = 0; i < bytes / 4; ++i) {
        // The exponents run from 1 to 30, which avoids 0 (zero and denormals) and 31 (infinity and
        // NaN). The offsets 7 and 3 below give the channels different exponents: texel 0 has 1, 8
        // and 4.
        const uint32_t red = ((i % 30 + 1) << 6) | (i % 64);
        const uint32_t green = (((i + 7) % 30 + 1) << 6) | ((i * 5) % 64);
        const uint32_t blue = (((i + 3) % 30 + 1) << 5) | ((i * 3) % 32);
        put_value<uint32_t>(data, i, red | green << 11 | blue << 22);
      }
      break;
    default:
      ADD_FAILURE() << "no pattern for GL type " << gl.type;
  }
  return data;
}

TEST(gl_pixel_formats, every_sized_format_reads_back_the_bytes_it_was_given) {
  frame_harness harness;
  ASSERT_TRUE(start_frame_harness(harness, {}));
  for (uint32_t format = 1; format <= texture::last_sized_format; ++format) {
    SCOPED_TRACE(format);
    const gl_pixel_format* gl = gl_pixel_format_for(format);
    texture_desc desc;
    // Three texels of a one-byte format make a 3-byte row, so row padding to 4 bytes on either
    // transfer would break the comparison.
    desc.width = 3;
    desc.height = 2;
    desc.pixel_format = format;
    const size_t bytes = texture_descriptor_bytes(desc);
    std::vector<uint8_t> data = pattern(*gl, bytes);
    desc.data = {data.data(), data.size()};
    const uint32_t texture = create_native_texture_backend(desc);
    ASSERT_NE(texture, 0u);
    // Prefilled so that bytes the read-back leaves unwritten show up as a difference.
    std::vector<uint8_t> read(bytes, 0xEE);
    glGetTextureImage(texture, 0, gl->format, gl->type, static_cast<GLsizei>(read.size()), read.data());
    EXPECT_EQ(read, data);
    release_native_texture_backend(texture);
  }
  // GL holds an error flag until it is asked, so one check here covers the whole loop.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  stop_frame_harness(harness);
}

TEST(gl_pixel_formats, rgb10a2_keeps_red_in_the_low_bits_and_depth_formats_are_renderable_storage) {
  frame_harness harness;
  ASSERT_TRUE(start_frame_harness(harness, {}));
  const uint32_t red_only = 1023u;  // red = 1.0, everything else 0
  texture_desc desc;
  desc.width = 1;
  desc.height = 1;
  desc.pixel_format = texture::RGB10A2;
  desc.data = {const_cast<uint32_t*>(&red_only), sizeof red_only};
  const uint32_t texture = create_native_texture_backend(desc);
  float rgba[4] = {};
  // GL converts to floats here, so the check doesn't depend on a packed client format. If red sat
  // in the high bits of the word, these ten set bits would not read as red 1.0.
  glGetTextureImage(texture, 0, GL_RGBA, GL_FLOAT, sizeof rgba, rgba);
  EXPECT_FLOAT_EQ(rgba[0], 1.0f);
  EXPECT_FLOAT_EQ(rgba[2], 0.0f);
  release_native_texture_backend(texture);

  for (uint32_t format : {uint32_t(texture::DEPTH32F), uint32_t(texture::DEPTH32F_STENCIL8)}) {
    texture_desc depth;
    depth.width = 8;
    depth.height = 8;
    depth.pixel_format = format;
    depth.render_target = true;
    const uint32_t name = create_native_texture_backend(depth);
    EXPECT_NE(name, 0u) << format;
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    // A combined format has to be attached at the depth-stencil point for both of its parts to be
    // used.
    glNamedFramebufferTexture(framebuffer, format == texture::DEPTH32F ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT,
                              name, 0);
    // A new framebuffer draws to colour attachment 0, which is empty here. Selecting none leaves
    // the depth texture alone to decide completeness.
    glNamedFramebufferDrawBuffer(framebuffer, GL_NONE);
    EXPECT_EQ(glCheckNamedFramebufferStatus(framebuffer, GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glDeleteFramebuffers(1, &framebuffer);
    release_native_texture_backend(name);
  }
  stop_frame_harness(harness);
}

}  // namespace
