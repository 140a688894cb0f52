/*
 * Suspends the X screen saver over a connection kept open in g_display, which also records that a
 * suspension is held. The pointer is set last, so an attempt that fails leaves it null and can be
 * repeated.
 */
#include "system/machine/sleep_prevention.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include "core/log/logger.h"

namespace kavo::system {
namespace {

Display* g_display = nullptr;  // held open while the screen saver is suspended

}  // namespace

void set_prevent_system_sleep(bool prevent) {
  if (!prevent) {
    if (g_display == nullptr) return;
    XScreenSaverSuspend(g_display, False);
    XCloseDisplay(g_display);  // flushes the request
    g_display = nullptr;
    return;
  }
  if (g_display != nullptr) return;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    kavo::core::log()->info("set_prevent_system_sleep: no X display; the display may sleep");
    return;
  }
  int event_base = 0;
  int error_base = 0;
  if (XScreenSaverQueryExtension(display, &event_base, &error_base) == False) {
    kavo::core::log()->warn("set_prevent_system_sleep: the X server has no screen-saver extension");
    XCloseDisplay(display);
    return;
  }
  XScreenSaverSuspend(display, True);
  // Xlib buffers requests, and nothing else is sent on this connection, so without the flush the
  // suspension could stay unsent.
  XFlush(display);
  g_display = display;
}

bool is_preventing_system_sleep() { return g_display != nullptr; }

}  // namespace kavo::system
