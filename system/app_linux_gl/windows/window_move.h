#pragma once
// Lets the window manager move a window the user started to drag in the window's own drag strip, as it
// does for a drag on a title bar (_NET_WM_MOVERESIZE). Without a window manager nothing moves.
struct GLFWwindow;

namespace kavo::shell {

// Main thread, on a left-button press at the pointer's current position.
void start_window_move(GLFWwindow* window);

}  // namespace kavo::shell
