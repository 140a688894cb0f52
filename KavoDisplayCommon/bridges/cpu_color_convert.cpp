#include "KavoDisplayCommon/bridges/cpu_color_convert.h"

#include <algorithm>
#include <cmath>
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

struct rgb {
  float r, g, b;
};

rgb unpack(const uint8_t* word_bytes) {
  uint32_t word = 0;
  std::memcpy(&word, word_bytes, sizeof word);  // the source need not be 4-byte aligned
  constexpr float unit = 1.0f / 1023.0f;
  return {static_cast<float>((word >> 20) & 0x3FFu) * unit, static_cast<float>((word >> 10) & 0x3FFu) * unit,
          static_cast<float>(word & 0x3FFu) * unit};
}

float dot(const float (&row)[3], rgb c) { return row[0] * c.r + row[1] * c.g + row[2] * c.b; }

uint16_t luma_sample(float y) {
  return y < 0.0f ? uint16_t{4096} : static_cast<uint16_t>(4096.0f + 56064.0f * std::min(y, 1.0f));
}

// Chroma has its own span (57344 codes around 32768) and is rounded, so a neutral pixel whose sums
// land a hair below 0.5 in float still gives 32768, as the GPU pass does.
uint16_t chroma_sample(float c) {
  return static_cast<uint16_t>(std::lround(4096.0f + 57344.0f * std::clamp(c, 0.0f, 1.0f)));
}

void store(uint8_t* plane, size_t index, uint16_t value) { std::memcpy(plane + index * 2, &value, sizeof value); }

}  // namespace

void rgb10_to_p216(const void* src, void* dst, unsigned width, unsigned height, int matrix) {
  if (width == 0 || height == 0) return;
  const ycbcr_rows& m = kMatrices[matrix >= 0 && matrix <= 2 ? matrix : 1];
  const auto* in = static_cast<const uint8_t*>(src);
  auto* luma = static_cast<uint8_t*>(dst);
  uint8_t* chroma = luma + size_t{width} * height * 2;
  for (size_t y = 0; y < height; ++y) {
    const size_t row = y * width;
    for (size_t x = 0; x < width; x += 2) {
      const rgb a = unpack(in + (row + x) * 4);
      store(luma, row + x, luma_sample(dot(m.y, a)));
      const float cb_a = dot(m.cb, a) + 0.5f;
      if (x + 1 == width) {
        store(chroma, row + x, chroma_sample(cb_a));
        break;
      }
      const rgb b = unpack(in + (row + x + 1) * 4);
      store(luma, row + x + 1, luma_sample(dot(m.y, b)));
      const float cb_b = dot(m.cb, b) + 0.5f;
      store(chroma, row + x, chroma_sample(0.5f * (cb_a + cb_b)));
      store(chroma, row + x + 1, chroma_sample(0.5f * ((dot(m.cr, a) + 0.5f) + (dot(m.cr, b) + 0.5f))));
    }
  }
}

}  // namespace kd
