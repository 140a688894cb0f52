#include "system/app_linux_gl/windows/titlebar_strip.h"

#include <cmath>

namespace kavo::shell {
namespace {

// What desktops use for a double click when no setting says otherwise.
constexpr auto double_click_time = std::chrono::milliseconds(400);
constexpr double double_click_distance = 4.0;

}  // namespace

titlebar_press classify_titlebar_press(titlebar_strip& strip, double x, double y, pacing_clock::time_point now) {
  if (!strip.visible || y < 0.0 || y >= titlebar_strip_height || x < strip.drag_start_x) {
    strip.has_press = false;
    return titlebar_press::pass_on;
  }
  const bool double_click = strip.has_press && now - strip.last_press <= double_click_time &&
                            std::fabs(x - strip.last_x) <= double_click_distance &&
                            std::fabs(y - strip.last_y) <= double_click_distance;
  // A third press starts over, as a double click is two presses.
  strip.has_press = !double_click;
  strip.last_press = now;
  strip.last_x = x;
  strip.last_y = y;
  return double_click ? titlebar_press::toggle_maximise : titlebar_press::start_move;
}

}  // namespace kavo::shell
