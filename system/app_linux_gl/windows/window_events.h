#pragma once
// What a window of the shell hears from the window system, through GLFW's callbacks: focus (key
// window), iconify, maximise (zoom), moves and size changes (live resize), the close button, the Ctrl
// keys of the shell's menu, and presses in the drag strip of a window without a title bar. The UI's
// platform layer installs its callbacks after these and calls them first.
#include "system/app_linux_gl/loop/frame_pacer.h"

namespace kavo::shell {

struct view_controller;

void install_window_events(view_controller& controller);
// The loop's turn: ends a live resize that saw no size change for a while.
void check_live_resize_end(view_controller& controller, pacing_clock::time_point now);
// The next frame of the window is due now.
void request_redraw(view_controller& controller);
// Zoom: maximise, or back to the rectangle from before.
void toggle_zoom(view_controller& controller);
// The application is active while any window of ours has the focus.
bool any_window_focused();

}  // namespace kavo::shell
