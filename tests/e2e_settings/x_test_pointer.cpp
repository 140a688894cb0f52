/*
 * Sends pointer input over an X connection of its own. aim_at() stores the window's origin on the
 * root window, move() adds it to each position, and press() and release() act wherever the pointer
 * then is, so the order is aim, move, press. These calls need an open display, which ready()
 * reports.
 */
#include "tests/e2e_settings/x_test_pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace kavo::e2e {
namespace {

Display* as_display(void* display) { return static_cast<Display*>(display); }

}  // namespace

x_test_pointer::x_test_pointer() : display_(XOpenDisplay(nullptr)) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  xtest_ = display_ != nullptr && XTestQueryExtension(as_display(display_), &event_base, &error_base, &major, &minor);
}

x_test_pointer::~x_test_pointer() {
  if (display_ != nullptr) XCloseDisplay(as_display(display_));
}

bool x_test_pointer::aim_at(unsigned long window) {
  Display* display = as_display(display_);
  XWindowAttributes attributes{};
  // A window that has gone makes these fail with BadWindow, which Xlib's default handler answers by
  // ending the process.
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window child = 0;
  const bool found = XGetWindowAttributes(display, window, &attributes) != 0 &&
                     XTranslateCoordinates(display, window, attributes.root, 0, 0, &origin_x_, &origin_y_, &child) != 0;
  // Brings in any outstanding error while the quiet handler is still installed; after the restore
  // it would reach the previous one.
  XSync(display, False);
  XSetErrorHandler(previous);
  return found;
}

void x_test_pointer::move(int x, int y) {
  Display* display = as_display(display_);
  // With an origin of (100, 50), move(10, 20) puts the pointer at (110, 70) of the screen.
  XTestFakeMotionEvent(display, DefaultScreen(display), origin_x_ + x, origin_y_ + y, CurrentTime);
  XSync(display, False);
}

void x_test_pointer::press() {
  XTestFakeButtonEvent(as_display(display_), 1, True, CurrentTime);
  XSync(as_display(display_), False);
}

void x_test_pointer::release() {
  XTestFakeButtonEvent(as_display(display_), 1, False, CurrentTime);
  XSync(as_display(display_), False);
}

}  // namespace kavo::e2e
