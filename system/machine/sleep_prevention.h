#pragma once
// Keeps the display awake while frames are shown: the X11 screen saver is suspended for as long as the
// request holds. The suspension belongs to our own connection to the X server, so it also ends if the
// process goes. Without an X display (or without the screen-saver extension) it logs and does nothing.
// Main thread only.
namespace kavo::system {

// True keeps the display awake (once; repeated calls change nothing), false lets it sleep again. A
// request that failed is tried again by the next call with true.
void set_prevent_system_sleep(bool prevent);

// Whether a suspension is held.
bool is_preventing_system_sleep();

}  // namespace kavo::system
