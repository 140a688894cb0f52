#pragma once
// What the test-pattern source generates and how fast it sends, as the test-pattern panel edits it.
#include <cstdint>

namespace kd {

enum class TesterMode : uint32_t { gradients = 0, color_bars = 1, sine_wave = 2 };

struct TesterSettings {
  int32_t width = 1920;         // 2..32768
  int32_t height = 1080;        // 2..32768; width x height x bytes per pixel at most 2^30
  uint8_t bytes_per_pixel = 4;  // 3 or 4, for 8-bit frames
  uint8_t fps = 24;             // 0: back to back, as fast as the link takes them
  bool ten_bit = true;          // packed 10-bit RGB instead of 8-bit
  bool random_size = false;     // each frame shrunk by up to 499 x 399
  TesterMode mode = TesterMode::gradients;
};

}  // namespace kd
