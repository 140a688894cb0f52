#pragma once
// Video-range YCbCr in the normalised units that the bridges' shaders see: black at b / m and neutral
// chroma at ((m + 1) / 2) / m for a component maximum m, with 219 (luma) and 224 (chroma) steps of
// (m + 1) / 256 codes between black and white.
#include "network/wire/wire_enums.h"

namespace kd {

// The largest component code of a wire pixel format: 255, 1023, 4095 or 65535; -1 for the float
// formats (BGRA_32F, RGBA32) and for values outside the known formats, which have no code range.
int max_code_value(kavo::network::pixel_format format);

struct yuv_code_range {
  float offset[3];  // added to (Y, Cb, Cr) before the scale when decoding, subtracted after it when encoding
  float scale[3];
};

// For a maximum code m above 0: offset (-b / m, -((m + 1) / 2) / m, same), b = (m + 1) / 16 rounded down
// to a multiple of 16; scale (m / ((m + 1) / 256 x 219), m / ((m + 1) / 256 x 224), same).
yuv_code_range video_code_range(int max_code);

}  // namespace kd
