// Byte sizes of pixel formats and texture descriptions.
#include <gtest/gtest.h>

#include <limits>

#include "system/backends/gl_pixel_formats.h"
#include "system/gpu/texture_desc.h"
#include "system/gpu/texture_sizes.h"

namespace {
using namespace kavo::system;

// Checks the pure functions that turn a format number or a texture description into sizes, mip
// levels and GL formats, without any services. The expected table is indexed by format number, so
// its order must follow the format constants. Across these functions 0 is the answer for input
// that has no size or no known format, which callers have to treat as a refusal and not as a real
// size.
TEST(texture_sizes, bytes_per_pixel_of_every_format) {
  const int expected[42] = {
      0,                                              // none
      1, 1, 1, 1,                                     // R8 .. R8SI
      2, 2, 2, 2, 2, 2, 2, 2, 2,                      // R16 .. RG8SI
      4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,   // R32UI .. RG11B10F
      8, 8, 8, 8, 8, 8, 8, 8,                         // RG32UI .. RGBA16F
      16, 16, 16,                                     // RGBA32UI .. RGBA32F
      0, 0,                                           // depth formats
  };
  for (uint32_t format = 0; format <= 41; ++format) {
    SCOPED_TRACE(format);
    EXPECT_EQ(texture_pixelformat_bytesize(format), expected[format]);
  }
  // Numbers past the table must give 0 rather than index beyond its end; the largest 32-bit value
  // covers the extreme.
  EXPECT_EQ(texture_pixelformat_bytesize(42), 0);
  EXPECT_EQ(texture_pixelformat_bytesize(0xffffffffu), 0);
}

TEST(texture_sizes, descriptor_bytes_refuse_what_has_no_size) {
  struct row {
    const char* what;
    int32_t width, height, depth;
    uint32_t format;
    uint64_t bytes;
  };
  const int32_t big = std::numeric_limits<int32_t>::max();
  // A depth of 65 gives 65 * 65 * 65 * 16 = 4,394,000 bytes. The three largest sides multiply to
  // about 2^93, which must be reported as 0 and not as a wrapped number.
  const row rows[] = {
      {"3D RGBA32F 65^3", 65, 65, 65, texture::RGBA32F, 4'394'000},
      {"depth 1", 65, 65, 1, texture::RGBA32F, 67'600},
      {"depth 0 counts as 1", 65, 65, 0, texture::RGBA32F, 67'600},
      {"depth format", 65, 65, 1, texture::DEPTH32F, 0},
      {"format 0", 4, 4, 1, 0, 0},
      {"width 0", 0, 4, 1, texture::RGBA8, 0},
      {"negative height", 4, -4, 1, texture::RGBA8, 0},
      {"product beyond 64 bits", big, big, big, texture::RGBA32F, 0},
      {"1080p BGRA8", 1920, 1080, 1, texture::BGRA8, 8'294'400},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    texture_desc desc;
    desc.width = r.width;
    desc.height = r.height;
    desc.depth = r.depth;
    desc.pixel_format = r.format;
    EXPECT_EQ(texture_descriptor_bytes(desc), r.bytes);
  }
}

TEST(texture_sizes, max_mip_level_is_zero_for_sizes_without_a_logarithm) {
  struct row {
    int32_t width, height, level;
  };
  // The level is the base-2 logarithm of the larger side, rounded down: 4095 gives 11 and 4096
  // gives 12. With 0 x 16 the positive side alone decides, giving 4.
  const row rows[] = {{1920, 1080, 10}, {1080, 1920, 10}, {1, 1, 0}, {2, 1, 1}, {4096, 4096, 12},
                      {4095, 1, 11},    {0, 0, 0},        {-8, -8, 0}, {0, 16, 4}};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.width << "x" << r.height);
    texture_desc desc;
    desc.width = r.width;
    desc.height = r.height;
    EXPECT_EQ(max_mip_map_level(desc), r.level);
  }
}

TEST(texture_sizes, default_description_has_no_size_until_it_is_set) {
  const texture_desc desc;
  EXPECT_EQ(desc.width, 0);
  EXPECT_EQ(desc.height, 0);
  EXPECT_EQ(desc.pixel_format, texture::RGBA8);
  EXPECT_TRUE(desc.double_buffered);
  // RGBA8 does have a pixel size, so the 0 comes from the unset sides.
  EXPECT_EQ(texture_descriptor_bytes(desc), 0u);
}

TEST(texture_sizes, gl_format_table_inverts_to_the_system_format) {
  for (uint32_t format = 1; format <= texture::last_format; ++format) {
    SCOPED_TRACE(format);
    const gl_pixel_format* gl = gl_pixel_format_for(format);
    // An assertion, because the next check dereferences the pointer.
    ASSERT_NE(gl, nullptr);
    // The round trip holds only while no two formats share the same pair of internal and client
    // format.
    EXPECT_EQ(from_gl_pixel_format(gl->internal_format, gl->format), format);
  }
  EXPECT_EQ(gl_pixel_format_for(0), nullptr);
  EXPECT_EQ(gl_pixel_format_for(42), nullptr);
  EXPECT_EQ(from_gl_pixel_format(0, 0), 0u);
  // RGBA8 and BGRA8 share the internal format: only the client format tells them apart.
  EXPECT_EQ(gl_pixel_format_for(texture::RGBA8)->internal_format, gl_pixel_format_for(texture::BGRA8)->internal_format);
}

}  // namespace
