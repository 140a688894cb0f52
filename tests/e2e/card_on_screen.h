#pragma once
// kavo-ofx-host's patch card as KavoDisplay's full-window preview shows it: where each patch lands in
// the window, and the value the display road gives it. The road: the host's 10-bit codes as floats, the
// plug-in's compact copy (8-bit on its CPU path, truncated; 10-bit on the GPU paths), the image pass's
// gamma and gain, the tables of the colour tests, and the window's 8-bit pixels (rounded).
#include <array>
#include <string>
#include <vector>

#include "tests/e2e_support/e2e_session.h"
#include "tools/frame_link/test_card.h"

namespace kavo::e2e_test {

using colour = std::array<double, 3>;  // red, green, blue in 0..1
using window_code = std::array<int, 3>;

// The frame size the host renders the card at.
inline constexpr int card_width = 1920;
inline constexpr int card_height = 1080;

std::vector<kavo::tools::card_patch> card_patches();

// The bits of the payload KavoDisplay received, from its "Preview ready: WxH (<format>)" line; 0 when
// the line is not in `output`.
int compact_bits(const std::string& output);

// A patch's value after the plug-in's compact copy of `bits` bits.
colour compacted(const kavo::tools::card_patch& patch, int bits);

// The image pass's gamma and gain.
colour graded(const colour& c, double gamma, double gain);

// The window's 8-bit code for a value.
window_code code_of(const colour& c);

// A window pixel box: the inner half of a patch, clear of the neighbouring patches and of the menu bar
// over the picture's top rows.
struct pixel_box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 past the last
};
pixel_box inner_half(const kavo::tools::card_patch& patch, const kavo::e2e::screenshot& shot);

// The pixel in the box farthest from `expected` (by the largest channel difference) and that difference.
struct patch_reading {
  window_code farthest{};
  int difference = 0;
};
patch_reading read_patch(const kavo::e2e::screenshot& shot, const pixel_box& box, const window_code& expected);

std::string text(const window_code& code);

// Screenshots until the patches' centres show the same in two in a row with frames drawn between them,
// not all black (the picture has arrived and settled), or `limit` passes; the last one. Empty when the
// window's redraws cannot be watched.
kavo::e2e::screenshot settled_capture(kavo::e2e::display_process& display, std::chrono::milliseconds limit);

// Waits until the window has drawn a frame begun after the call (a change the program has made, such
// as a saved switch of layout, shows in it); false when none came within `limit`.
bool drew_after(kavo::e2e::display_process& display, std::chrono::milliseconds limit);

}  // namespace kavo::e2e_test
