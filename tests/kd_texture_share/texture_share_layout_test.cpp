// The format map of the texture-sharing input, as a table.
#include <gtest/gtest.h>

#include "KavoDisplayCommon/texture_share/texture_share_layout.h"
#include "system/gpu/resource_id.h"

namespace kd_texture_share_layout_tests {

using kavo::network::pixel_format;
using kavo::system::texture;

// The first three rows have wire formats of their own. RGBA8 and each row after it, with NONE and
// the number 1000 among them, give RGB8U, so RGB8U in a header does not tell which surface format
// a frame came in.
TEST(texture_share_layout, surface_formats_map_to_the_wire_formats_of_the_header) {
  struct row {
    uint32_t surface_format;
    pixel_format header_format;
  };
  const row rows[] = {
      {texture::BGRA8, pixel_format::BGR8U},     {texture::RGB10A2, pixel_format::BGRA_2_10_10_10},
      {texture::RGBA32F, pixel_format::RGBA32},  {texture::RGBA16F, pixel_format::RGB8U},
      {texture::RGBA8, pixel_format::RGB8U},     {texture::R8, pixel_format::RGB8U},
      {texture::NONE, pixel_format::RGB8U},      {1000, pixel_format::RGB8U},
  };
  for (const row& r : rows) EXPECT_EQ(kd::texture_share_wire_format(r.surface_format), r.header_format) << r.surface_format;
}

}  // namespace kd_texture_share_layout_tests
