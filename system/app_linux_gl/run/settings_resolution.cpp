/*
 * Puts usable values in place of start-up settings outside their accepted range.
 */
#include "system/app_linux_gl/run/settings_resolution.h"

namespace kavo::shell {
namespace {

constexpr int min_window_side = 100;
constexpr int max_window_side = 16384;

}  // namespace

float resolve_ui_scaling(float ui_scaling) { return ui_scaling > 0.5f ? ui_scaling : 1.0f; }

int resolve_colorspace(int colorspace) {
  // As unsigned, -1 becomes 4294967295, so one comparison with 2 catches negatives too.
  const auto unsigned_value = static_cast<unsigned>(colorspace);
  return unsigned_value > 2u ? 2 : colorspace;
}

bool resolve_window_size(int& width, int& height) {
  const auto fits = [](int side) { return side >= min_window_side && side <= max_window_side; };
  // One bad side replaces both: 50 x 900 becomes 1280 x 800.
  if (fits(width) && fits(height)) return true;
  width = 1280;
  height = 800;
  return false;
}

}  // namespace kavo::shell
