#pragma once
// The HD colour-bar picture of the test-pattern source: 1920 x 1080 RGB, 8 bits a channel, rows from
// the top, in four bands: 75% bars between 40% grey sides; a row of cyan, white, 75% white and blue; a
// row of yellow, black, a grey ramp from 1 to 255 and red; and a row of 15% grey, black, white, black,
// the near-black steps 5 and 10 between blacks, and 15% grey.
#include <cstddef>
#include <cstdint>

namespace kv {

inline constexpr int color_bars_width = 1920;
inline constexpr int color_bars_height = 1080;
inline constexpr size_t color_bars_bytes = size_t{color_bars_width} * color_bars_height * 3;

// Made on first use (any thread), kept for the process.
const uint8_t* color_bars_smpte_data();

}  // namespace kv
