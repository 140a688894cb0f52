#pragma once
// The main window to the front, as a later launch asks: restored when iconified, shown, and raised
// with the input focus (through the window manager's _NET_ACTIVE_WINDOW when one runs, else directly).
namespace kavo::shell {

// Main thread; nothing without a main window.
void raise_main_window();

}  // namespace kavo::shell
