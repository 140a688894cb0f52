/*
 * Works out which window code each card patch should have and measures what a screenshot shows for
 * it. On the expected side a colour passes through compacted, optionally graded or outside tables,
 * and then code_of. On the measured side settled_capture supplies the picture, inner_half places a
 * patch's box in it and read_patch finds the worst pixel there. Both inner_half and the settling
 * check depend on fit, which has to place the picture just as the preview does.
 */
#include "tests/e2e/card_on_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tests/e2e_support/window_redraws.h"

namespace kavo::e2e_test {
namespace {

// The full-window preview's fit: the picture as large as the window allows, centred.
struct fitted_picture {
  double x = 0, y = 0, scale = 1;
};

// The smaller ratio wins, so the whole card stays visible and the other axis gets equal bars. A
// 1600x1000 window gives min(0.833, 0.926) = 0.833, a 1600x900 picture, x = 0 and y = 50.
fitted_picture fit(int window_width, int window_height) {
  fitted_picture f;
  f.scale = std::min(window_width / static_cast<double>(card_width), window_height / static_cast<double>(card_height));
  f.x = (window_width - card_width * f.scale) * 0.5;
  f.y = (window_height - card_height * f.scale) * 0.5;
  return f;
}

std::vector<window_code> centre_codes(const kavo::e2e::screenshot& shot) {
  std::vector<window_code> codes;
  // An empty capture gives an empty list, which settled_capture does not accept as settled.
  if (shot.rgb.empty()) return codes;
  for (const auto& patch : card_patches()) {
    const pixel_box box = inner_half(patch, shot);
    const uint8_t* p = shot.at((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2);
    codes.push_back({p[0], p[1], p[2]});
  }
  return codes;
}

}  // namespace

std::vector<kavo::tools::card_patch> card_patches() { return kavo::tools::test_card_patches(card_width, card_height); }

int compact_bits(const std::string& output) {
  const size_t line = output.find("Preview ready: ");
  if (line == std::string::npos) return 0;
  // Only the first such line is read, up to its newline or the end of the output. Limiting the
  // search to it keeps a depth named elsewhere from counting; a line naming neither depth gives 0.
  const std::string rest = output.substr(line, output.find('\n', line) - line);
  if (rest.find("10bit") != std::string::npos || rest.find("10-bit") != std::string::npos) return 10;
  return rest.find("8bit") != std::string::npos || rest.find("8-bit") != std::string::npos ? 8 : 0;
}

colour compacted(const kavo::tools::card_patch& patch, int bits) {
  colour c{};
  for (int k = 0; k < 3; ++k) {
    // The host's float, as it hands it to the effect.
    const float value = static_cast<float>(patch.code[k] / 1023.0);
    // The 8-bit copy truncates: code 512 is 0.50049, times 255 is 127.6, stored as 127/255.
    // Rounding here would predict 128. Any other depth passes the float on unchanged.
    c[k] = bits == 8 ? static_cast<int>(std::clamp(value, 0.0f, 1.0f) * 255.0f) / 255.0 : value;
  }
  return c;
}

colour graded(const colour& c, double gamma, double gain) {
  colour out{};
  // Negative inputs are cut to 0 first, because pow of a negative base with a fractional exponent
  // is NaN. Gain may push the result past 1; code_of clamps it.
  for (int k = 0; k < 3; ++k) out[k] = std::pow(std::max(c[k], 0.0), 1.0 / gamma) * gain;
  return out;
}

window_code code_of(const colour& c) {
  window_code code{};
  for (int k = 0; k < 3; ++k) code[k] = static_cast<int>(std::lround(std::clamp(c[k], 0.0, 1.0) * 255.0));
  return code;
}

pixel_box inner_half(const kavo::tools::card_patch& patch, const kavo::e2e::screenshot& shot) {
  const fitted_picture f = fit(shot.width, shot.height);
  // The menu bar lies over the picture's top; the box stays below it.
  constexpr int menu_bar = 32;
  pixel_box box;
  // Low edges round up and high edges round down, so pixels only partly inside the middle half are
  // left out. In a 960x540 window the scale is 0.5, and a patch 240 wide at x = 0 gives 30 to 90.
  box.x0 = static_cast<int>(std::ceil(f.x + (patch.x + patch.width * 0.25) * f.scale));
  box.x1 = static_cast<int>(std::floor(f.x + (patch.x + patch.width * 0.75) * f.scale));
  box.y0 = std::max(menu_bar, static_cast<int>(std::ceil(f.y + (patch.y + patch.height * 0.25) * f.scale)));
  box.y1 = static_cast<int>(std::floor(f.y + (patch.y + patch.height * 0.75) * f.scale));
  // Clamping keeps reads inside the screenshot, and each end at or after its start. A patch wholly
  // under the menu bar, say y0 = 32 and y1 = 20, becomes an empty box with y1 = 32.
  box.x0 = std::clamp(box.x0, 0, shot.width);
  box.x1 = std::clamp(box.x1, box.x0, shot.width);
  box.y0 = std::clamp(box.y0, 0, shot.height);
  box.y1 = std::clamp(box.y1, box.y0, shot.height);
  return box;
}

patch_reading read_patch(const kavo::e2e::screenshot& shot, const pixel_box& box, const window_code& expected) {
  patch_reading reading;
  // Starting below 0 lets the first pixel be recorded even when it matches exactly, and tells an
  // empty box from a perfect one.
  reading.difference = -1;
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x) {
      const uint8_t* p = shot.at(x, y);
      int difference = 0;
      for (int k = 0; k < 3; ++k) difference = std::max(difference, std::abs(p[k] - expected[k]));
      if (difference > reading.difference) {
        reading.difference = difference;
        reading.farthest = {p[0], p[1], p[2]};
      }
    }
  // Real differences between 8-bit codes end at 255, so 256 fails any tolerance a caller could
  // sensibly set.
  if (reading.difference < 0) reading.difference = 256;  // an empty box: nothing shown there
  return reading;
}

std::string text(const window_code& code) {
  return "(" + std::to_string(code[0]) + ", " + std::to_string(code[1]) + ", " + std::to_string(code[2]) + ")";
}

kavo::e2e::screenshot settled_capture(kavo::e2e::display_process& display, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Two captures count as agreeing when frames were drawn between them: a program slower than the test
  // shows one frame to two captures, whatever the next frame brings.
  constexpr int frames_apart = 3;
  kavo::e2e::window_redraws redraws(display.window());
  kavo::e2e::screenshot shot = display.capture();
  // Redraws up to this capture are dropped, so the frames counted next separate it from the
  // following one.
  redraws.forget();
  if (!redraws.ready()) return {};
  std::vector<window_code> before = centre_codes(shot);
  for (;;) {
    // The time left is worked out anew on each pass, so all the waits share one deadline. When it
    // runs out, the latest capture is returned although it has not settled.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !redraws.wait_for_redraws(frames_apart, left)) break;
    kavo::e2e::screenshot next = display.capture();
    redraws.forget();
    std::vector<window_code> now = centre_codes(next);
    const bool all_black = std::all_of(now.begin(), now.end(), [](const window_code& c) { return c == window_code{}; });
    shot = std::move(next);
    // Black frames can agree with each other before the picture arrives, so agreement alone is not
    // enough. The shot has already been replaced, so the later of the two agreeing captures is
    // returned.
    if (!now.empty() && now == before && !all_black) break;
    before = std::move(now);
  }
  return shot;
}

bool drew_after(kavo::e2e::display_process& display, std::chrono::milliseconds limit) {
  // Watching starts here, so call this after the change has been made.
  kavo::e2e::window_redraws redraws(display.window());
  // The first drawing seen may be of the frame that made the change; the second began after it.
  return redraws.ready() && redraws.wait_for_redraws(2, limit);
}

}  // namespace kavo::e2e_test
