#include "tests/e2e_support/window_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kavo::e2e {
namespace {

bool g_capture_failed = false;

int note_capture_error(Display*, XErrorEvent*) {
  g_capture_failed = true;
  return 0;
}

// The 8-bit value of the channel that `mask` selects in `pixel`.
uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1ul) == 0) ++shift;
  const unsigned long top = mask >> shift;
  return static_cast<uint8_t>(((pixel & mask) >> shift) * 255ul / top);
}

}  // namespace

screenshot capture_window(unsigned long window) {
  screenshot shot;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return shot;
  // A window that went away between the look-up and the capture is an X error, which Xlib's default
  // handler would end the test with.
  XSync(display, False);
  g_capture_failed = false;
  const XErrorHandler previous = XSetErrorHandler(note_capture_error);
  XWindowAttributes attributes{};
  XImage* image = nullptr;
  if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable &&
      attributes.visual->c_class == TrueColor)
    image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                      static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  XSync(display, False);
  XSetErrorHandler(previous);
  if (image != nullptr && !g_capture_failed) {
    shot.width = image->width;
    shot.height = image->height;
    shot.rgb.resize(static_cast<size_t>(shot.width) * static_cast<size_t>(shot.height) * 3);
    uint8_t* out = shot.rgb.data();
    for (int y = 0; y < shot.height; ++y)
      for (int x = 0; x < shot.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        *out++ = channel(pixel, image->red_mask);
        *out++ = channel(pixel, image->green_mask);
        *out++ = channel(pixel, image->blue_mask);
      }
  }
  if (image != nullptr) XDestroyImage(image);
  XCloseDisplay(display);
  return shot;
}

}  // namespace kavo::e2e
