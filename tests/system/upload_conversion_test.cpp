// The layouts an upload converts while it copies: 3-byte texels widened with an opaque alpha, RGBA
// 10:10:10:2 words repacked into the RGB10A2 word with the fields in reverse order, and float texels
// with red and blue exchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "system/transfers/upload_conversion.h"

namespace {

using kavo::system::upload_conversion;

uint32_t word_of(const uint8_t* bytes) {
  uint32_t w = 0;
  std::memcpy(&w, bytes, 4);
  return w;
}

TEST(upload_conversion, three_byte_texels_keep_their_bytes_and_gain_an_opaque_fourth) {
  const std::vector<uint8_t> source = {1, 2, 3, 250, 251, 252, 0, 128, 255};
  std::vector<uint8_t> out(12, 0xEE);
  kavo::system::copy_upload_pixels(upload_conversion::append_opaque_alpha, source.data(), out.data(), out.size());
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 255, 250, 251, 252, 255, 0, 128, 255, 255}));
}

TEST(upload_conversion, ten_bit_words_move_each_field_to_the_mirrored_position) {
  struct row {
    const char* name;
    uint32_t red, green, blue, alpha;
  };
  const row rows[] = {
      {"black, opaque", 0, 0, 0, 3},
      {"white", 1023, 1023, 1023, 3},
      {"red only", 1023, 0, 0, 0},
      {"green only", 0, 1023, 0, 0},
      {"blue only", 0, 0, 1023, 0},
      {"codes 8 bits cannot hold", 513, 2, 1021, 1},
      {"alpha 2", 0, 0, 0, 2},
  };
  for (const row& r : rows) {
    const uint32_t source = (r.red << 22) | (r.green << 12) | (r.blue << 2) | r.alpha;
    uint8_t in[4];
    std::memcpy(in, &source, 4);
    uint8_t out[4] = {};
    kavo::system::copy_upload_pixels(upload_conversion::repack_10_10_10_2, in, out, 4);
    // The RGB10A2 texture's first field (bits 0-9) holds the source's blue, as every frame of the
    // packed 10-bit wire format does.
    const uint32_t texel = word_of(out);
    EXPECT_EQ(texel & 0x3FFu, r.blue) << r.name;
    EXPECT_EQ((texel >> 10) & 0x3FFu, r.green) << r.name;
    EXPECT_EQ((texel >> 20) & 0x3FFu, r.red) << r.name;
    EXPECT_EQ(texel >> 30, r.alpha) << r.name;
  }
}

TEST(upload_conversion, float_texels_exchange_red_and_blue_bit_for_bit_and_keep_green_and_alpha) {
  struct row {
    const char* name;
    upload_conversion conversion;
    uint32_t channel_bytes;
  };
  const row rows[] = {{"32-bit floats", upload_conversion::swap_red_blue_float32, 4},
                      {"16-bit floats", upload_conversion::swap_red_blue_float16, 2}};
  for (const row& r : rows) {
    const uint32_t texel = r.channel_bytes * 4;
    EXPECT_EQ(kavo::system::upload_source_texel_bytes(r.conversion, texel), texel) << r.name;
    EXPECT_EQ(kavo::system::upload_source_texel_bytes(r.conversion, 4), 0u) << r.name << ": 4-byte texels";
    // Two texels of distinct bytes, one of them a NaN pattern that must not be loaded as a float.
    std::vector<uint8_t> source(2 * texel);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(0x11 * (i % 15) + 1);
    std::memset(source.data(), 0xFF, r.channel_bytes);
    std::vector<uint8_t> out(source.size(), 0xEE);
    kavo::system::copy_upload_pixels(r.conversion, source.data(), out.data(), out.size());
    for (size_t t = 0; t < 2; ++t) {
      const uint8_t* in = source.data() + t * texel;
      const uint8_t* got = out.data() + t * texel;
      const uint32_t c = r.channel_bytes;
      EXPECT_EQ(std::memcmp(got, in + 2 * c, c), 0) << r.name << " texel " << t << ": blue first";
      EXPECT_EQ(std::memcmp(got + c, in + c, c), 0) << r.name << " green stays";
      EXPECT_EQ(std::memcmp(got + 2 * c, in, c), 0) << r.name << " red third";
      EXPECT_EQ(std::memcmp(got + 3 * c, in + 3 * c, c), 0) << r.name << " alpha stays";
    }
  }
}

}  // namespace
