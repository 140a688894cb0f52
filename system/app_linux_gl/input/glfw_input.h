#pragma once
// The shell's own input on a window's GLFW events, beside the UI platform layer's: file drops
// (file_drop.h) and the scroll hook that runs the gesture rules (native_scroll.h), and the two frame
// steps of the gesture replay (scroll_replay.h). GLFW 3.3 reports neither scroll phases nor pinch, so
// every scroll event reaches the rules as a plain wheel event, which they leave to the UI; pinch is
// not reported at all and the records' magnify fields stay 0.
namespace kavo::shell {

struct view_controller;

// After the window's UI is attached (load_view): the drop callback, and the scroll hook in the
// window's UI platform layer.
void install_shell_input(view_controller& controller);
// In each frame of the window: before its UI frame begins, the replay's step for this frame; after the
// application's draw, the gesture the frame recorded is taken out of the render system's map.
void play_scroll_replay(view_controller& controller);
void take_recorded_scroll_gesture(view_controller& controller);

}  // namespace kavo::shell
