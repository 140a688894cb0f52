#include "KavoDisplayCommon/bridges/cpu_color_convert.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kd {

const ycbcr_rows kMatrices[3] = {
    {{0.299f, 0.587f, 0.114f}, {-0.169f, -0.331f, 0.5f}, {0.5f, -0.419f, -0.081f}},
    {{0.2126f, 0.7152f, 0.0722f}, {-0.1146f, -0.3854f, 0.5f}, {0.5f, -0.4542f, -0.0458f}},
    {{0.2627f, 0.678f, 0.0593f}, {-0.1396f, -0.3604f, 0.5f}, {0.5f, -0.4598f, -0.0402f}},
};

namespace {

// Each 10-bit code's contribution to Y, Cb and Cr, per channel: the products a row of the matrix makes
// with code / 1023, so a sum of three looks-ups is the row's dot product, term for term.
struct contribution_tables {
  float y[3][1024];
  float cb[3][1024];
  float cr[3][1024];

  explicit contribution_tables(const ycbcr_rows& m) {
    for (int code = 0; code < 1024; ++code) {
      const float unit = static_cast<float>(code) * (1.0f / 1023.0f);
      for (int channel = 0; channel < 3; ++channel) {
        y[channel][code] = m.y[channel] * unit;
        cb[channel][code] = m.cb[channel] * unit;
        cr[channel][code] = m.cr[channel] * unit;
      }
    }
  }
};

const contribution_tables& tables_for(int matrix) {
  static const contribution_tables tables[3] = {contribution_tables(kMatrices[0]), contribution_tables(kMatrices[1]),
                                                contribution_tables(kMatrices[2])};
  return tables[matrix];
}

struct ycbcr {
  float y, cb, cr;
};

ycbcr convert(const contribution_tables& t, const uint8_t* word_bytes) {
  uint32_t word = 0;
  std::memcpy(&word, word_bytes, sizeof word);  // the source need not be 4-byte aligned
  const uint32_t r = (word >> 20) & 0x3FFu, g = (word >> 10) & 0x3FFu, b = word & 0x3FFu;
  return {t.y[0][r] + t.y[1][g] + t.y[2][b], t.cb[0][r] + t.cb[1][g] + t.cb[2][b] + 0.5f,
          t.cr[0][r] + t.cr[1][g] + t.cr[2][b] + 0.5f};
}

uint16_t luma_sample(float y) {
  return y < 0.0f ? uint16_t{4096} : static_cast<uint16_t>(4096.0f + 56064.0f * std::min(y, 1.0f));
}

// Chroma has its own span (57344 codes around 32768) and is rounded, so a neutral pixel whose sums
// land a hair below 0.5 in float still gives 32768, as the GPU pass does. The sum is at most 61440, so
// adding one half is exact and truncation rounds.
uint16_t chroma_sample(float c) {
  return static_cast<uint16_t>(4096.0f + 57344.0f * std::clamp(c, 0.0f, 1.0f) + 0.5f);
}

void store(uint8_t* plane, size_t index, uint16_t value) { std::memcpy(plane + index * 2, &value, sizeof value); }

}  // namespace

void rgb10_to_p216(const void* src, void* dst, unsigned width, unsigned height, int matrix) {
  if (width == 0 || height == 0) return;
  const contribution_tables& t = tables_for(matrix >= 0 && matrix <= 2 ? matrix : 1);
  const auto* in = static_cast<const uint8_t*>(src);
  auto* luma = static_cast<uint8_t*>(dst);
  uint8_t* chroma = luma + size_t{width} * height * 2;
  for (size_t y = 0; y < height; ++y) {
    const size_t row = y * width;
    for (size_t x = 0; x < width; x += 2) {
      const ycbcr a = convert(t, in + (row + x) * 4);
      store(luma, row + x, luma_sample(a.y));
      if (x + 1 == width) {
        store(chroma, row + x, chroma_sample(a.cb));
        break;
      }
      const ycbcr b = convert(t, in + (row + x + 1) * 4);
      store(luma, row + x + 1, luma_sample(b.y));
      store(chroma, row + x, chroma_sample(0.5f * (a.cb + b.cb)));
      store(chroma, row + x + 1, chroma_sample(0.5f * (a.cr + b.cr)));
    }
  }
}

}  // namespace kd
