/*
 * Gives the decoding constants for a pixel format in two steps: the format yields its largest
 * code, and that code yields offsets and scales. Callers must stop at -1 in between, since the
 * second step divides by values derived from the code.
 */
#include "KavoDisplayCommon/bridges/yuv_code_range.h"

#include <cstdint>

namespace kd {

int max_code_value(kavo::network::pixel_format format) {
  // By wire pixel format 1 (RGB8U) .. 21 (AJA_RGB12P).
  static constexpr int maxima[21] = {255,  255, 1023, 1023, 1023, 255, -1,   4095, 255,  65535, 255,
                                     255, 1023, 255,  1023, 255,  65535, -1, 1023, 1023, 4095};
  const auto value = static_cast<int32_t>(format);
  return value >= 1 && value <= 21 ? maxima[value - 1] : -1;
}

yuv_code_range video_code_range(int max_code) {
  const int m = max_code;
  // For m = 1023, black is 1024 / 16 = 64 and a step is 4 codes, so the luma scale is 1023 / 876,
  // about 1.168.
  const int black = (m + 1) / 16 / 16 * 16;
  const int step = (m + 1) / 256;
  const float mf = static_cast<float>(m);
  const float neutral = static_cast<float>((m + 1) / 2) / mf;
  const float chroma_scale = mf / static_cast<float>(step * 224);
  return {{-static_cast<float>(black) / mf, -neutral, -neutral},
          {mf / static_cast<float>(step * 219), chroma_scale, chroma_scale}};
}

}  // namespace kd
