#pragma once
// The pictures of the start screen and the About window, drawn by the program itself: RGBA, 8 bits a
// channel, straight alpha, top row first, made on first use and kept for the process.
#include <cstddef>
#include <cstdint>

#include "core/fbstring.h"

namespace kd {

inline constexpr int bg_image_width = 900;
inline constexpr int bg_image_height = 666;
inline constexpr int kd_logo_size = 128;

// A reference monitor showing colour bars on a dark stage; opaque. 900 x 666.
const kavo::fbvector<uint8_t>& bg_image_data();
// Three additive primaries on a rounded tile, transparent around the tile. 128 x 128.
const kavo::fbvector<uint8_t>& kd_logo_data();

}  // namespace kd
