#pragma once
// Frames the tests render, and checks of what the plug-in made of them. The source pattern is the one
// the python3 frame peer (tests/network/peers/ofx_frame_peer.py) recomputes: component c of the pixel
// at (x, y), counted from the bounds' bottom-left pixel, with k = (7x + 13y + 29c + 31 seed) mod 263:
//   float: k / 200 - 0.15 in single precision (-0.15 to 1.16), NaN where (x + 3y + c + seed) mod 101 is 0
//   short and half: k * 249;  byte: k mod 256
#include <gtest/gtest.h>

#include <cstdint>

#include "tools/ofx_host/host_image.h"

namespace kavo::test {

void fill_pattern(ofx_host::host_image& image, int seed);

// Every pixel byte of `output` equals the one of `source` (images of one layout).
::testing::AssertionResult same_pixels(const ofx_host::host_image& source, const ofx_host::host_image& output);
// Rows y1 to y1 + rows - 1 equal `source`; the rows above still hold `fill` in every byte.
::testing::AssertionResult copied_rows_then_untouched(const ofx_host::host_image& source,
                                                      const ofx_host::host_image& output, int rows, uint8_t fill);
// Every byte outside the pixel rows (row padding, the spare byte) still holds `fill`.
::testing::AssertionResult padding_holds(ofx_host::host_image& image, uint8_t fill);

}  // namespace kavo::test
