// Which texture takes a frame of each wire format, with which conversion in the upload's copy, and
// which frames the road does not show.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KavoDisplayCommon/display/frame_upload_desc.h"
#include "system/transfers/transfer_checks.h"

namespace {

using kavo::network::pixel_format;
using kavo::system::texture;
using kavo::system::upload_conversion;

// Both formats get the same value, and fields not set here keep the header's defaults, so a test
// that needs a differing signal format must set it itself.
kavo::network::image_header header_of(pixel_format format, uint32_t bytes_per_pixel, uint32_t width, uint32_t height) {
  kavo::network::image_header h;
  h.pixel_format = h.signal_format = format;
  h.bytes_per_pixel = bytes_per_pixel;
  h.width = width;
  h.height = height;
  return h;
}

// The description points into the caller's payload rather than at a copy, as the pointer
// comparison shows, so the payload has to live as long as the description is used.
TEST(frame_upload_desc, each_shown_wire_format_has_its_texture_and_conversion) {
  struct row {
    const char* name;
    pixel_format format;
    // For the 8-bit formats this picks the conversion: 4 goes up as it is, 3 gets an opaque alpha
    // appended. In the last row 0x1003 & 7 = 3, so it takes the 3-byte path.
    uint32_t bytes_per_pixel;
    uint32_t texture_format;
    upload_conversion conversion;
  };
  // The 8-bit formats pair crosswise, RGB8U with BGRA8 and BGR8U with RGBA8, at 3 bytes per pixel
  // as at 4.
  const row rows[] = {
      {"packed 10-bit", pixel_format::BGRA_2_10_10_10, 0, texture::RGB10A2, upload_conversion::none},
      {"mirrored 10-bit", pixel_format::RGBA_10_10_10_2, 4, texture::RGB10A2, upload_conversion::repack_10_10_10_2},
      {"RGB, 4 bytes", pixel_format::RGB8U, 4, texture::BGRA8, upload_conversion::none},
      {"BGR, 4 bytes", pixel_format::BGR8U, 4, texture::RGBA8, upload_conversion::none},
      {"RGB, 3 bytes", pixel_format::RGB8U, 3, texture::BGRA8, upload_conversion::append_opaque_alpha},
      {"BGR, 3 bytes", pixel_format::BGR8U, 3, texture::RGBA8, upload_conversion::append_opaque_alpha},
      {"only the low 3 bits count", pixel_format::RGB8U, 0x1003, texture::BGRA8, upload_conversion::append_opaque_alpha},
  };
  // 4096 bytes, enough for 4 bytes per pixel; the 3-byte rows need 3072 and leave the rest unused.
  std::vector<uint8_t> payload(64 * 16 * 4);
  for (const row& r : rows) {
    const kd::frame_upload_layout layout =
        kd::describe_frame_upload(header_of(r.format, r.bytes_per_pixel, 64, 16), {payload.data(), payload.size()}, 16384);
    // ASSERT ends the whole test at the first refused row, so the rows after it then go unchecked.
    ASSERT_TRUE(layout.shown) << r.name << ": " << layout.refusal;
    EXPECT_EQ(layout.desc.pixel_format, r.texture_format) << r.name;
    EXPECT_EQ(layout.conversion, r.conversion) << r.name;
    EXPECT_EQ(layout.desc.width, 64) << r.name;
    EXPECT_EQ(layout.desc.height, 16) << r.name;
    EXPECT_EQ(layout.desc.data.data, payload.data()) << r.name;
    EXPECT_FALSE(layout.desc.render_target) << r.name;
    EXPECT_EQ(layout.desc.type, 0u) << r.name;
    EXPECT_EQ(layout.desc.min_filter, 1u) << r.name << ": linear filters";
  }
}

// V210 rows go up as their words: 32 texels for every started group of 48 pixels, and the uploader
// takes exactly the frame link's payload of 128 bytes per group and row, never less.
TEST(frame_upload_desc, v210_rows_upload_as_their_words_and_a_short_payload_is_refused) {
  struct row {
    uint32_t width;
    int32_t texels;
  };
  // 1921 pixels start a 41st group, (1921 + 47) / 48 = 41, and 41 * 32 = 1312 texels; a width of 1
  // still takes a whole group of 32.
  const row rows[] = {{1920, 1280}, {1921, 1312}, {48, 32}, {1, 32}, {256, 192}};
  for (const row& r : rows) {
    SCOPED_TRACE("width " + std::to_string(r.width));
    const kavo::network::image_header header = header_of(pixel_format::V210, 4, r.width, 3);
    std::vector<uint8_t> payload(static_cast<size_t>(header.payload_size()));
    // The integer division must come before the multiplications to give whole groups: width 1921
    // needs 41 * 128 * 3 = 15744 bytes. A group's 32 texels of 4 bytes each are those 128 bytes,
    // so the words fit the texture without conversion.
    ASSERT_EQ(payload.size(), (r.width + 47) / 48 * 128 * 3);
    const kd::frame_upload_layout layout = kd::describe_frame_upload(header, {payload.data(), payload.size()}, 16384);
    ASSERT_TRUE(layout.shown) << layout.refusal;
    EXPECT_EQ(layout.desc.width, r.texels);
    EXPECT_EQ(layout.desc.height, 3);
    EXPECT_EQ(layout.desc.pixel_format, texture::RGB10A2);
    EXPECT_EQ(layout.conversion, upload_conversion::none);
    EXPECT_EQ(kavo::system::upload_request_bytes(layout.desc, layout.conversion), payload.size());
    // The missing byte is caught by upload_request_bytes, which returns 0 for it; this test does
    // not look at `shown` for the short payload.
    const kd::frame_upload_layout short_one =
        kd::describe_frame_upload(header, {payload.data(), payload.size() - 1}, 16384);
    EXPECT_EQ(kavo::system::upload_request_bytes(short_one.desc, short_one.conversion), 0u) << "one byte short";
  }
}

TEST(frame_upload_desc, frames_the_road_does_not_show_are_refused_with_a_reason) {
  struct row {
    const char* name;
    kavo::network::image_header header;
    int32_t max_side;
  };
  // Counted in texels the V210 row would fit, 342 groups * 32 = 10944, so the limit has to be held
  // against the picture's width of 16385.
  const row rows[] = {
      {"RGB with 2 bytes per pixel", header_of(pixel_format::RGB8U, 2, 64, 16), 16384},
      {"BGR with 0 bytes per pixel", header_of(pixel_format::BGR8U, 0, 64, 16), 16384},
      {"V210 wider than the GPU allows (the decoded picture is)", header_of(pixel_format::V210, 0, 16385, 2), 16384},
      {"UYVY", header_of(pixel_format::UYVY, 0, 64, 16), 16384},
      {"float BGRA", header_of(pixel_format::BGRA_32F, 0, 64, 16), 16384},
      {"P216", header_of(pixel_format::P216, 0, 64, 16), 16384},
      {"Unknown", header_of(pixel_format::Unknown, 4, 64, 16), 16384},
      {"wider than the GPU allows", header_of(pixel_format::BGRA_2_10_10_10, 4, 16385, 16), 16384},
      {"taller than the GPU allows", header_of(pixel_format::RGB8U, 4, 16, 16385), 16384},
  };
  // The last two expectations want `shown` with 16 bytes although 16384 pixels of 4 bytes need
  // 65536: describe_frame_upload does not judge the payload's length.
  std::vector<uint8_t> payload(16);
  for (const row& r : rows) {
    const kd::frame_upload_layout layout = kd::describe_frame_upload(r.header, {payload.data(), payload.size()}, r.max_side);
    EXPECT_FALSE(layout.shown) << r.name;
    EXPECT_STRNE(layout.refusal, "") << r.name;
  }
  // At the limit itself the frame is shown; without a known limit no size is refused.
  EXPECT_TRUE(kd::describe_frame_upload(header_of(pixel_format::RGB8U, 4, 16384, 1), {payload.data(), 16}, 16384).shown);
  EXPECT_TRUE(kd::describe_frame_upload(header_of(pixel_format::RGB8U, 4, 20000, 1), {payload.data(), 16}, 0).shown);
}

}  // namespace
