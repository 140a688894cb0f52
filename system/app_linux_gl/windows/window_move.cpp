/*
 * Hands a window move over to the X11 window manager by sending it a _NET_WM_MOVERESIZE message
 * through the root window. It moves nothing itself and does not wait for the move to end.
 */
#include "system/app_linux_gl/windows/window_move.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>

namespace kavo::shell {
namespace {

// The values EWMH gives them.
constexpr long net_wm_moveresize_move = 8;
constexpr long source_indication_normal_application = 1;

}  // namespace

void start_window_move(GLFWwindow* window) {
  if (window == nullptr) return;
  Display* display = glfwGetX11Display();
  const Window native = glfwGetX11Window(window);
  // Without an X11 display or window there is nobody to ask, and the press has no effect.
  if (display == nullptr || native == 0) return;
  Window root = DefaultRootWindow(display);
  Window child = 0;
  int root_x = 0;
  int root_y = 0;
  int x = 0;
  int y = 0;
  unsigned int buttons = 0;
  // Gives the pointer's place in root coordinates, which the message needs, and replaces root with
  // the root window the pointer is on.
  XQueryPointer(display, native, &root, &child, &root_x, &root_y, &x, &y, &buttons);
  // The window manager takes the pointer over; our implicit grab from the press must end first.
  XUngrabPointer(display, CurrentTime);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = native;
  event.xclient.message_type = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = root_x;
  event.xclient.data.l[1] = root_y;
  event.xclient.data.l[2] = net_wm_moveresize_move;
  event.xclient.data.l[3] = Button1;
  event.xclient.data.l[4] = source_indication_normal_application;
  XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  // Sends the queued requests out now; otherwise they could sit in Xlib's buffer while the button
  // is held.
  XFlush(display);
}

}  // namespace kavo::shell
