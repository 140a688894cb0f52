#pragma once
#include <cstddef>
#include <cstdint>

namespace kavo::tools {

// Colour bars that move one step per frame, with a bright marker column: enough to see motion and
// channel order at a glance. `bytes_per_pixel` is 3 (RGB) or 4 (RGB and a full alpha byte).
void draw_moving_bars(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytes_per_pixel, uint64_t frame_index);

}  // namespace kavo::tools
