#pragma once
// The preview colour space of a window's drawing layer (0 no colour matching, 1 ITU-R BT.709, 2
// extended-range sRGB). X11 gives a window no colour space of its own and the drawables are SDR, so
// the choice is kept (kavo::app::set_colorspace) and logged, and changes nothing on screen.
struct GLFWwindow;

namespace kavo::shell {

void apply_preview_colorspace(GLFWwindow* window, int colorspace);

}  // namespace kavo::shell
