// The CPU conversion of packed 10-bit RGB into P216, sample for sample against the conversion written
// out here, into destinations of exactly width x height x 4 bytes (the address sanitizer catches a
// write past a row's end on the last row).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KavoDisplayCommon/bridges/cpu_color_convert.h"

namespace {

struct code3 {
  uint32_t r, g, b;
};

// The codes are shifted in without a mask, so each must be at most 1023; a larger green would
// spill into red's bits. The two top bits are set, and the reference below never reads them.
uint32_t word_of(code3 c) { return (3u << 30) | (c.r << 20) | (c.g << 10) | c.b; }

// A picture whose neighbouring pixels differ, so every pair average is exercised.
std::vector<uint32_t> picture(unsigned width, unsigned height) {
  std::vector<uint32_t> words(size_t{width} * height);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      // The remainders by 1024 keep every code within the ten bits word_of expects. Pixels 0 and 1
      // of the first row come out as (11, 0, 700) and (48, 91, 753).
      const uint32_t i = y * width + x;
      words[i] = word_of({(i * 37 + 11) % 1024, (i * 91 + y * 5) % 1024, (x * 53 + 700) % 1024});
    }
  }
  return words;
}

// The conversion as the display's NDI output defines it.
std::vector<uint16_t> reference(const std::vector<uint32_t>& words, unsigned width, unsigned height, int matrix) {
  static const float rows[3][3][3] = {
      {{0.299f, 0.587f, 0.114f}, {-0.169f, -0.331f, 0.5f}, {0.5f, -0.419f, -0.081f}},
      {{0.2126f, 0.7152f, 0.0722f}, {-0.1146f, -0.3854f, 0.5f}, {0.5f, -0.4542f, -0.0458f}},
      {{0.2627f, 0.678f, 0.0593f}, {-0.1396f, -0.3604f, 0.5f}, {0.5f, -0.4598f, -0.0402f}},
  };
  const auto& m = rows[matrix >= 0 && matrix <= 2 ? matrix : 1];
  const auto component = [&](size_t i, int row) {
    const uint32_t w = words[i];
    const float r = static_cast<float>((w >> 20) & 1023) * (1.0f / 1023.0f);
    const float g = static_cast<float>((w >> 10) & 1023) * (1.0f / 1023.0f);
    const float b = static_cast<float>(w & 1023) * (1.0f / 1023.0f);
    return m[row][0] * r + m[row][1] * g + m[row][2] * b;
  };
  // Luma is truncated while chroma is rounded: grey code 512 gives 4096 + 28059.4, stored as
  // 32155. The cap at 1 holds white at 60160 when the float sum lands just above 1.
  const auto luma = [](float y) { return y < 0.0f ? uint16_t{4096} : uint16_t(4096.0f + 56064.0f * std::min(y, 1.0f)); };
  // The caller has already added 0.5, so a colourless pixel arrives as 0.5 and gives 4096 + 28672
  // = 32768.
  const auto chroma = [](float c) { return uint16_t(std::lround(4096.0f + 57344.0f * std::clamp(c, 0.0f, 1.0f))); };
  const size_t plane = size_t{width} * height;
  std::vector<uint16_t> out(plane * 2, 0);
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) out[y * width + x] = luma(component(y * width + x, 0));
    for (size_t x = 0; x < width; x += 2) {
      const size_t a = y * width + x;
      if (x + 1 == width) {
        // At width 3 a row has three chroma slots: Cb and Cr of pixels 0 and 1, then Cb of pixel
        // 2. A Cr stored here would land on the next row's first Cb, or past the end on the last
        // row.
        out[plane + a] = chroma(component(a, 1) + 0.5f);  // a row's last single pixel: its own Cb only
        continue;
      }
      out[plane + a] = chroma(0.5f * ((component(a, 1) + 0.5f) + (component(a + 1, 1) + 0.5f)));
      out[plane + a + 1] = chroma(0.5f * ((component(a, 2) + 0.5f) + (component(a + 1, 2) + 0.5f)));
    }
  }
  return out;
}

std::vector<uint16_t> convert(const std::vector<uint32_t>& words, unsigned width, unsigned height, int matrix) {
  std::vector<uint8_t> bytes(size_t{width} * height * 4);  // exactly: no slack after the last row
  kd::rgb10_to_p216(words.data(), bytes.data(), width, height, matrix);
  std::vector<uint16_t> samples(bytes.size() / 2);
  // Copied rather than read through a uint16_t pointer, which the aliasing rules do not allow for
  // a vector of bytes.
  std::memcpy(samples.data(), bytes.data(), bytes.size());
  return samples;
}

TEST(cpu_p216, every_sample_matches_the_conversion_for_each_matrix_and_width) {
  const int matrices[] = {0, 1, 2, 3, -1};  // out of range: BT.709
  // Width 1 takes only the single-pixel branch and width 2 only the pair branch; 3 and 1921 take
  // both.
  const unsigned widths[] = {1, 2, 3, 1921};
  for (const int matrix : matrices) {
    for (const unsigned width : widths) {
      const unsigned height = width > 100 ? 2 : 3;
      const std::vector<uint32_t> words = picture(width, height);
      const std::vector<uint16_t> got = convert(words, width, height, matrix);
      const std::vector<uint16_t> want = reference(words, width, height, matrix);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i], want[i]) << "matrix " << matrix << ", width " << width << ", sample " << i;
      }
    }
  }
}

TEST(cpu_p216, greys_carry_neutral_chroma_and_white_and_black_span_the_video_range) {
  struct grey_case {
    uint32_t code;
    uint16_t min_y, max_y;
  };
  // These bounds are literal numbers, so an error shared by the conversion and the reference would
  // still show. White may be 60159 because the weights can add up to just under 1 in float and
  // luma is truncated.
  const grey_case greys[] = {{0, 4096, 4096}, {512, 32154, 32156}, {1023, 60159, 60160}};
  for (const int matrix : {0, 1, 2}) {
    for (const grey_case& grey : greys) {
      const std::vector<uint32_t> words(4, word_of({grey.code, grey.code, grey.code}));
      const std::vector<uint16_t> got = convert(words, 2, 2, matrix);
      for (int i = 0; i < 4; ++i) {
        EXPECT_GE(got[i], grey.min_y) << "matrix " << matrix << ", grey " << grey.code;
        EXPECT_LE(got[i], grey.max_y) << "matrix " << matrix << ", grey " << grey.code;
        // Samples 4 to 7 are the chroma of the 2 x 2 picture. Each chroma row of the matrices sums
        // to zero, so equal red, green and blue leave only the 0.5 shift.
        EXPECT_EQ(got[4 + i], 32768) << "matrix " << matrix << ", grey " << grey.code << ", chroma " << i;
      }
    }
  }
}

TEST(cpu_p216, an_empty_picture_writes_nothing) {
  std::vector<uint8_t> bytes(16, 0xAB);
  // One source word is enough, since neither call has a pixel to read. Width and height are zero
  // in turn, so testing just one of them for zero would not do.
  const uint32_t word = word_of({1023, 0, 0});
  kd::rgb10_to_p216(&word, bytes.data(), 0, 4, 1);
  kd::rgb10_to_p216(&word, bytes.data(), 4, 0, 1);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xAB; }));
}

}  // namespace
