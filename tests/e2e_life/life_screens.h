#pragma once
// What KavoDisplay's window shows in its full-window preview (view_mode=1), read from screenshots: the
// host's moving bars and which frame of them, "No signal" written over the last picture, the start
// screen.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e_support/e2e_session.h"

namespace kavo::e2e {

// The config.ini lines of a window of this size showing the full-window preview, with KavoDisplay's
// debug lines on its output.
std::vector<std::string> preview_window_config(int width, int height);

// The bars' frame slot (bars_marker.h) in the window's upper quarter, away from "No signal".
std::optional<int> screen_bars_slot(const screenshot& shot, int source_width);

// The start screen's picture in its place, with black under it.
bool shows_start_screen(const screenshot& shot);

// Pixels that differ from `still` by more than a rounding: inside the band in the middle of the window
// where "No signal" is written, and outside it.
struct still_difference {
  int inside_band = 0;
  int outside_band = 0;
};
still_difference differences_from(const screenshot& shot, const screenshot& still);
// `shot` is `still` with text written in the middle band: "No signal" over the kept picture.
bool shows_text_over(const screenshot& shot, const screenshot& still);
// `shot` is `still`, pixel for pixel but for a few.
bool shows_same_picture(const screenshot& shot, const screenshot& still);

// Waits until two screenshots taken a little apart show the bars at different frames: the picture is
// there and moving. The slot of the last one, or none at `limit`.
std::optional<int> wait_for_moving_bars(display_process& display, int source_width, std::chrono::milliseconds limit);

// Writes the screenshot as a PNG under the build's screenshots folder, for a person to look at.
void save_screenshot(const screenshot& shot, const std::string& name);

}  // namespace kavo::e2e
