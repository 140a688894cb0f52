// Upload byte counts and readback regions: the limits that keep a transfer inside the caller's bytes
// and inside the texture.
#include <gtest/gtest.h>

#include <vector>

#include "system/transfers/transfer_checks.h"

namespace {

using kavo::system::texture;
using kavo::system::texture_desc;

// The size is one 1080p image of 4-byte texels (1920 x 1080 x 4 = 8,294,400) plus 100 bytes, so
// the row with longer data still describes memory that exists.
std::vector<uint8_t> g_bytes(8'294'500);

// The desc borrows g_bytes and owns nothing. data_bytes is only the length the desc claims; it is
// not checked against the buffer. Type, depth, sample count and usage keep their defaults, which
// the accepted rows rely on.
texture_desc upload_desc(int32_t width, int32_t height, uint32_t format, uint64_t data_bytes) {
  texture_desc desc;
  desc.width = width;
  desc.height = height;
  desc.pixel_format = format;
  desc.data = {g_bytes.data(), data_bytes};
  return desc;
}

TEST(upload_request_bytes, counts_the_image_and_refuses_what_cannot_be_uploaded) {
  struct row {
    const char* name;
    texture_desc desc;
    uint64_t expected;
  };
  // An expected count of 0 means the request is refused.
  std::vector<row> rows;
  rows.push_back({"1080p RGB10A2, exact data", upload_desc(1920, 1080, texture::RGB10A2, 8'294'400), 8'294'400});
  rows.push_back({"one byte short", upload_desc(1920, 1080, texture::RGB10A2, 8'294'399), 0});
  rows.push_back({"longer data: only the image", upload_desc(1920, 1080, texture::RGB10A2, 8'294'500), 8'294'400});
  // The desc comes in by value, so each change lands on a copy and base stays intact for the next
  // row.
  auto with = [](texture_desc desc, auto change) {
    change(desc);
    return desc;
  };
  // 16 x 16 x 4 is exactly 1024, so the data length fits and a refusal below comes from the one
  // field the row changes.
  const texture_desc base = upload_desc(16, 16, texture::RGBA8, 1024);
  rows.push_back({"4 samples", with(base, [](texture_desc& d) { d.sample_count = 4; }), 0});
  rows.push_back({"type 2", with(base, [](texture_desc& d) { d.type = 2; }), 0});
  rows.push_back({"depth format", with(base, [](texture_desc& d) { d.pixel_format = texture::DEPTH32F; }), 0});
  rows.push_back({"unknown format", with(base, [](texture_desc& d) { d.pixel_format = 0; }), 0});
  rows.push_back({"2D of depth 2", with(base, [](texture_desc& d) { d.depth = 2; }), 0});
  rows.push_back({"usage 2", with(base, [](texture_desc& d) { d.usage = 2; }), 0});
  rows.push_back({"no data", with(base, [](texture_desc& d) { d.data.data = nullptr; }), 0});
  rows.push_back({"zero height", with(base, [](texture_desc& d) { d.height = 0; }), 0});
  // Depth counts for type 1: 4 x 4 x 4 texels of 4 bytes are 256, well inside the 1024 bytes that
  // base claims.
  rows.push_back({"3D 4 slices", with(base, [](texture_desc& d) { d.type = 1; d.width = d.height = 4; d.depth = 4; }), 256});
  // 8 x 8 x 8 x 4 is 2048 bytes, twice what base claims.
  rows.push_back({"3D short data", with(base, [](texture_desc& d) { d.type = 1; d.width = d.height = 8; d.depth = 8; }), 0});
  // 46341 x 4 x 11586 is just above 2^31 - 1; the count is refused before anything is allocated.
  rows.push_back({"above 2 GiB", with(base, [](texture_desc& d) {
                    // 46341 x 4 x 11586 is 2,147,627,304. With a height of 11585 it would be
                    // 2,147,441,940, which is back under the limit, so the row sits within one
                    // image row of it.
                    d.width = 46341;
                    d.height = 11586;
                    // The largest possible length keeps the short-data check from refusing first.
                    // No such memory exists behind the pointer, so the call must decide from the
                    // numbers alone.
                    d.data.size = ~0ull;
                  }),
                  0});
  for (const auto& r : rows) EXPECT_EQ(kavo::system::upload_request_bytes(r.desc), r.expected) << r.name;
}

TEST(upload_request_bytes, a_converting_request_needs_the_source_texels_and_counts_the_texture_bytes) {
  using kavo::system::upload_conversion;
  // desc.data is measured in source texels and expected in texture texels. For 3-byte sources the
  // two differ: 1920 x 1080 x 3 = 6,220,800 bytes in, 8,294,400 counted.
  struct row {
    const char* name;
    texture_desc desc;
    upload_conversion conversion;
    uint64_t expected;
  };
  // The rows with a wrong texel size still bring enough source data (16 x 16 x 3 = 768, and 1024
  // for 4-byte words), so only the mismatch between conversion and format can refuse them.
  const row rows[] = {
      {"3-byte source, exact", upload_desc(1920, 1080, texture::BGRA8, 6'220'800), upload_conversion::append_opaque_alpha, 8'294'400},
      {"3-byte source, one byte short", upload_desc(1920, 1080, texture::BGRA8, 6'220'799), upload_conversion::append_opaque_alpha, 0},
      {"3-byte source into 16-byte texels", upload_desc(16, 16, texture::RGBA32F, 768), upload_conversion::append_opaque_alpha, 0},
      {"10-bit words, exact", upload_desc(1920, 1080, texture::RGB10A2, 8'294'400), upload_conversion::repack_10_10_10_2, 8'294'400},
      {"10-bit words, short", upload_desc(1920, 1080, texture::RGB10A2, 6'220'800), upload_conversion::repack_10_10_10_2, 0},
      {"10-bit words into 2-byte texels", upload_desc(16, 16, texture::R16, 1024), upload_conversion::repack_10_10_10_2, 0},
      {"a conversion of no known kind", upload_desc(16, 16, texture::RGBA8, 1024), static_cast<upload_conversion>(9), 0},
  };
  for (const row& r : rows) EXPECT_EQ(kavo::system::upload_request_bytes(r.desc, r.conversion), r.expected) << r.name;
}

TEST(readback_region, pads_rows_to_64_bytes_and_reads_the_whole_level_for_a_zero_size) {
  struct row {
    const char* name;
    int32_t width, height, levels;
    uint32_t mip;
    int32_t x, y, w, h;
    bool accepted;
    int32_t out_width, out_height;
    uint64_t row_bytes, aligned_row_bytes;
  };
  // Texels are 4 bytes, so 100 wide gives 400 bytes, padded to 7 x 64 = 448, while 7680 and 3840
  // are already multiples of 64. A zero width or height selects the whole level, but the origin
  // still counts: from x = 1 a 64-wide level would end at 65 and is refused.
  const row rows[] = {
      {"1080p whole", 1920, 1080, 1, 0, 0, 0, 0, 0, true, 1920, 1080, 7680, 7680},
      {"100 wide", 1920, 1080, 1, 0, 10, 10, 100, 20, true, 100, 20, 400, 448},
      {"width 0, height 50: whole", 1920, 1080, 1, 0, 0, 0, 0, 50, true, 1920, 1080, 7680, 7680},
      {"mip 1 sized by the level", 1920, 1080, 2, 1, 0, 0, 0, 0, true, 960, 540, 3840, 3840},
      {"mip 1 region past the level", 1920, 1080, 2, 1, 0, 0, 961, 10, false, 0, 0, 0, 0},
      {"mip beyond the levels", 1920, 1080, 1, 1, 0, 0, 0, 0, false, 0, 0, 0, 0},
      {"x + width past the edge", 64, 64, 1, 0, 1, 0, 64, 1, false, 0, 0, 0, 0},
      {"y + height past the edge", 64, 64, 1, 0, 0, 60, 8, 8, false, 0, 0, 0, 0},
      {"negative origin", 64, 64, 1, 0, -1, 0, 8, 8, false, 0, 0, 0, 0},
      {"whole level from an offset origin", 64, 64, 1, 0, 1, 0, 0, 0, false, 0, 0, 0, 0},
  };
  for (const row& r : rows) {
    texture_desc desc;
    desc.width = r.width;
    desc.height = r.height;
    desc.num_mipmaps = r.levels;
    desc.pixel_format = texture::RGBA8;
    kavo::system::readback_region region;
    // This is an ASSERT because the checks below read region, which means something only after an
    // accepted call.
    ASSERT_EQ(kavo::system::compute_readback_region(desc, r.mip, r.x, r.y, r.w, r.h, region), r.accepted) << r.name;
    if (!r.accepted) continue;
    EXPECT_EQ(region.width, r.out_width) << r.name;
    EXPECT_EQ(region.height, r.out_height) << r.name;
    EXPECT_EQ(region.row_bytes, r.row_bytes) << r.name;
    EXPECT_EQ(region.aligned_row_bytes, r.aligned_row_bytes) << r.name;
    // The result holds unpadded rows: the 100 x 20 region gives 400 x 20 = 8000 bytes, not 448 x
    // 20 = 8960.
    EXPECT_EQ(region.result_bytes(), r.row_bytes * static_cast<uint64_t>(r.out_height)) << r.name;
  }
  // The request covers the whole level from the origin, so nothing but the format can cause the
  // refusal.
  texture_desc depth;
  depth.width = depth.height = 4;
  depth.pixel_format = texture::DEPTH32F;
  kavo::system::readback_region region;
  EXPECT_FALSE(kavo::system::compute_readback_region(depth, 0, 0, 0, 0, 0, region)) << "depth has no byte size";
}

}  // namespace
