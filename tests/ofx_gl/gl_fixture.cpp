/*
 * Works out on the CPU what the OpenGL compaction should publish: each word samples one source
 * pixel, without blending, and the rows are turned over so that the top comes first.
 */
#include "tests/ofx_gl/gl_fixture.h"

#include <cmath>
#include <cstring>

#include "network/wire/wire_enums.h"
#include "tests/ofx_fixture/frame_peer.h"

namespace kavo::test::ofx_gl {

ofx_host::host_settings gl_settings(const std::string& host_name) {
  ofx_host::host_settings settings = settings_for(host_name);
  settings.opengl = true;
  return settings;
}

std::string fault_bundle_path() { return KAVO_OFX_GL_FAULT_BUNDLE_DIR; }

namespace {

uint32_t ten_bits(float value) {
  const float clamped = std::isnan(value) ? 0.0f : std::fmin(std::fmax(value, 0.0f), 1.0f);
  // Rounds to nearest: 0.5 gives 511.5 + 0.5 = 512, while 1 gives 1023.5, cut to 1023, so the
  // result fits ten bits.
  return static_cast<uint32_t>(0.5f + clamped * 1023.0f);
}

}  // namespace

std::vector<uint32_t> reference_words(const ofx_host::host_image& source, int small_width, int small_height) {
  const auto big_width = static_cast<uint32_t>(source.layout().width);
  const auto big_height = static_cast<uint32_t>(source.layout().height);
  const auto w = static_cast<uint32_t>(small_width);
  const auto h = static_cast<uint32_t>(small_height);
  std::vector<uint32_t> words(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    // Image rows count from the bottom. From 36 rows to 9, y = 0 gives row 35, the top, and y = 1
    // gives 36 - 4 - 1 = 31.
    const uint32_t row = big_height - static_cast<uint32_t>(static_cast<float>(y * big_height) / static_cast<float>(h)) - 1;
    const auto* pixels = reinterpret_cast<const float*>(source.row(source.layout().y1 + static_cast<int>(row)));
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t column = static_cast<uint32_t>(static_cast<float>(x * big_width) / static_cast<float>(w));
      const float* p = pixels + static_cast<size_t>(column) * 4;
      // The two highest bits are set whatever the source's alpha.
      words[static_cast<size_t>(y) * w + x] = (3u << 30) + (ten_bits(p[0]) << 20) + (ten_bits(p[1]) << 10) + ten_bits(p[2]);
    }
  }
  return words;
}

}  // namespace kavo::test::ofx_gl
