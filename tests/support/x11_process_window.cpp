/*
 * Searches the root window's direct children for a viewable one that carries the given pid, over a
 * display connection opened and closed within the call.
 */
#include "tests/support/x11_process_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kavo::test {

unsigned long window_of_process(pid_t pid) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count && found == 0; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      // A window without the property still returns Success, so the item count is checked too.
      // Xlib hands 32-bit items back as unsigned longs, hence the cast.
      if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                             &after, &data) == Success &&
          data != nullptr && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
          found = children[i];
      }
      // Xlib may allocate data for a window that does not match as well.
      if (data != nullptr) XFree(data);
    }
  }
  if (children != nullptr) XFree(children);
  XCloseDisplay(display);
  return found;
}

}  // namespace kavo::test
