#pragma once
// The drag strip of a window without a title bar: the top 30 points of the view, hidden in full screen.
// A press left of its start x belongs to the view below (the UI's menu bar lies there); from there on a
// press moves the window and a double click toggles maximise.
#include "system/app_linux_gl/loop/frame_pacer.h"

namespace kavo::shell {

constexpr double titlebar_strip_height = 30.0;
constexpr double main_window_drag_start_x = 400.0;
constexpr double secondary_window_drag_start_x = 0.0;

enum class titlebar_press { pass_on, start_move, toggle_maximise };

struct titlebar_strip {
  double drag_start_x = main_window_drag_start_x;
  bool visible = true;  // false in full screen
  bool has_press = false;
  pacing_clock::time_point last_press{};
  double last_x = 0.0;
  double last_y = 0.0;
};

// A left-button press at (x, y) in view points from the view's top-left corner.
titlebar_press classify_titlebar_press(titlebar_strip& strip, double x, double y, pacing_clock::time_point now);

}  // namespace kavo::shell
