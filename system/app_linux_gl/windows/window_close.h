#pragma once
// The close path of the shell's windows, run by the loop after its turn (never inside a frame or a
// callback). Closing the main window is the one way the application ends: the secondary window is
// stored as open and closed, then the application's shutdown, the GPU system's release, the UI, the
// application's on_exit, and the window goes. Each waits first for the window's frames in flight. When
// the application's shutdown or on_exit throws, run closes the main window again on its way out: the
// close goes on from where it stopped, and neither call is made twice.
namespace kavo::shell {

void close_main_window();
void close_secondary_window_now();

}  // namespace kavo::shell
