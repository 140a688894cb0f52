/*
 * Turns window screenshots into answers the life tests can wait on or assert. One pixel row goes
 * to bars_frame_slot for the frame shown, and polling that slot tells a moving picture from a
 * still one. Two full screenshots are compared pixel by pixel, with changes counted separately
 * inside and outside a central band, and the two verdicts on a kept picture rest on those counts.
 * The start screen is recognised from a few sample points instead. No state is kept between calls.
 */
#include "tests/e2e_life/life_screens.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "KavoDisplayCommon/main_view/start_screen_art.h"
#include "tests/e2e_life/bars_marker.h"

namespace kavo::e2e {
namespace {

// A pixel counts as changed beyond this channel difference (the still picture is copied back exactly;
// this only absorbs a scaler's rounding).
constexpr int changed_above = 24;

// Reads three bytes from each pointer, so a fourth byte in a four-byte pixel plays no part.
int largest_channel_difference(const uint8_t* a, const uint8_t* b) {
  int largest = 0;
  for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(static_cast<int>(a[c]) - static_cast<int>(b[c])));
  return largest;
}

// In a 960x540 window the band spans x 240 to 720 and y 222 to 318, both ends included.
bool in_text_band(const screenshot& shot, int x, int y) {
  return std::abs(x - shot.width / 2) <= shot.width / 4 && std::abs(y - shot.height / 2) <= 48;
}

}  // namespace

std::vector<std::string> preview_window_config(int width, int height) {
  return {"view_mode=1", "window_w=" + std::to_string(width), "window_h=" + std::to_string(height), "debug_log=true"};
}

std::optional<int> screen_bars_slot(const screenshot& shot, int source_width) {
  if (shot.width == 0 || shot.height == 0) return std::nullopt;
  std::vector<int> smallest(static_cast<size_t>(shot.width));
  // Row 135 of a 540-high window, well above the text band's top at 222.
  const int y = shot.height / 4;
  for (int x = 0; x < shot.width; ++x) {
    const uint8_t* p = shot.at(x, y);
    // A saturated bar has at least one low channel, so its minimum stays low; only near-white
    // keeps all three high.
    smallest[static_cast<size_t>(x)] = std::min({p[0], p[1], p[2]});
  }
  return bars_frame_slot(smallest, source_width);
}

bool shows_start_screen(const screenshot& shot) {
  if (shot.width < 100 || shot.height < 100) return false;
  // The picture fills the window's height less 50 at its own aspect, centred.
  const float h = static_cast<float>(shot.height) - 50.0f;
  const float w = h * static_cast<float>(kd::bg_image_width) / static_cast<float>(kd::bg_image_height);
  const float x0 = (static_cast<float>(shot.width) - w) * 0.5f;
  const auto& picture = kd::bg_image_data();
  // Points inside flat areas of the picture: bars, the grey steps, the stage.
  for (auto [px, py] : {std::pair{245, 200}, {520, 200}, {650, 200}, {600, 380}, {60, 60}, {840, 300}}) {
    const uint8_t* expected = picture.data() + (static_cast<size_t>(py) * kd::bg_image_width + px) * 4;
    // The half pixel aims at the centre of the picture's pixel before scaling.
    const int wx = static_cast<int>(x0 + (static_cast<float>(px) + 0.5f) * w / kd::bg_image_width);
    const int wy = static_cast<int>((static_cast<float>(py) + 0.5f) * h / kd::bg_image_height);
    if (wx < 0 || wx >= shot.width || wy < 0 || wy >= shot.height) return false;
    if (largest_channel_difference(shot.at(wx, wy), expected) > 10) return false;
  }
  // The picture starts at the top edge, so the 50 spare rows lie below it; at height 540 this
  // samples row 520, under the picture's end at 490.
  const uint8_t* under = shot.at(4, shot.height - 20);
  return under[0] == 0 && under[1] == 0 && under[2] == 0;
}

still_difference differences_from(const screenshot& shot, const screenshot& still) {
  still_difference found;
  if (shot.width != still.width || shot.height != still.height) {
    found.outside_band = shot.width * shot.height + 1;
    return found;
  }
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      if (largest_channel_difference(shot.at(x, y), still.at(x, y)) <= changed_above) continue;
      (in_text_band(shot, x, y) ? found.inside_band : found.outside_band) += 1;
    }
  return found;
}

// A newer frame of the bars also changes pixels above and below the band, which the outside limit
// rejects.
bool shows_text_over(const screenshot& shot, const screenshot& still) {
  const still_difference d = differences_from(shot, still);
  // "No signal" in the big face lights a few hundred pixels at least.
  return d.inside_band >= 150 && d.outside_band <= 40;
}

bool shows_same_picture(const screenshot& shot, const screenshot& still) {
  const still_difference d = differences_from(shot, still);
  return d.inside_band + d.outside_band <= 40;
}

// Also gives up once the display exits. A 1280-wide source has 160 slots, 6.4 s at 25 fps, so
// looks a fraction of a second apart cannot meet the same slot after a full lap.
std::optional<int> wait_for_moving_bars(display_process& display, int source_width, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::optional<int> before;
  while (std::chrono::steady_clock::now() < until && display.running()) {
    const std::optional<int> now = screen_bars_slot(display.capture(), source_width);
    if (now && before && *now != *before) return now;
    // A look without a marker clears this, so the two differing slots must come from consecutive
    // looks.
    before = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  return std::nullopt;
}

void save_screenshot(const screenshot& shot, const std::string& name) {
  save_png(shot, std::string(KAVO_TEST_SCREENSHOT_DIR) + "/" + name + ".png");
}

}  // namespace kavo::e2e
