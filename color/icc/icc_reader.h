#pragma once
// The ICC profile of the screen that shows a window, as raw bytes for icc_profile::load_from_mem.
// On X11 the profile is the root window property _ICC_PROFILE (screen 0) or _ICC_PROFILE_<n> (screen
// n), as colour-management tools set it following the ICC Profiles in X convention. With Xinerama the
// screen is the one holding the window's centre, otherwise the X screen of the window.
#include <cstdint>

#include "core/fbstring.h"

namespace kavo::color {

// What the shell hands over as its opaque window handle on X11: the connection and window that GLFW
// reports (glfwGetX11Display, glfwGetX11Window). A null `display` makes the reader open, and close
// again, a connection of its own to $DISPLAY.
struct x11_window_ref {
  void* display = nullptr;    // Display*
  unsigned long window = 0;  // Window
};

namespace icc_reader {

// `window` points to an x11_window_ref. True when the window's screen has a profile: `bytes` then holds
// exactly its bytes. False for a null window, a window that X does not know, or a screen without a
// profile; `bytes` is then untouched. Call on the main thread (it replaces the X error handler while it
// asks the server).
bool read_icc(void* window, fbvector<uint8_t>& bytes);

}  // namespace icc_reader
}  // namespace kavo::color
