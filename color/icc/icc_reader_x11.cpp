/*
 * Finds the ICC profile that X11 holds for the screen showing a window and copies its bytes out.
 * read_icc takes the caller's connection or opens its own, sets an error trap, asks for the
 * window's attributes, picks the screen number and reads the matching property from the window's
 * root. X errors arrive asynchronously through a process-wide handler, so the trap syncs with the
 * server before its flag is read or the handler changes.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>

#include <cstring>
#include <string>

#include "color/icc/icc_reader.h"

namespace kavo::color::icc_reader {
namespace {

// Profiles above this are not display profiles; the bound keeps one property read finite.
constexpr long max_profile_bytes = 64l << 20;

// Global because an Xlib error handler gets no user pointer; a second trap made while one lives
// would clear the first one's flag.
bool g_x_error = false;

int remember_x_error(Display*, XErrorEvent*) {
  g_x_error = true;
  return 0;
}

// The default Xlib handler ends the process on an error such as a stale window id; while this object
// lives errors are only noted.
class x_error_trap {
 public:
  explicit x_error_trap(Display* display) : display_(display) {
    // Errors of requests made before the trap still go to the previous handler.
    XSync(display_, False);
    g_x_error = false;
    previous_ = XSetErrorHandler(remember_x_error);
  }
  ~x_error_trap() {
    // Brings in errors of requests made under the trap before the previous handler, possibly the
    // fatal default, returns.
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  bool failed() {
    XSync(display_, False);
    return g_x_error;
  }
  x_error_trap(const x_error_trap&) = delete;
  x_error_trap& operator=(const x_error_trap&) = delete;

 private:
  Display* display_;
  XErrorHandler previous_ = nullptr;
};

class own_display {
 public:
  // Only a connection opened here is closed again; a given one stays the caller's.
  explicit own_display(void* given)
      : display_(given != nullptr ? static_cast<Display*>(given) : XOpenDisplay(nullptr)), owned_(given == nullptr) {}
  ~own_display() {
    if (owned_ && display_ != nullptr) XCloseDisplay(display_);
  }
  own_display(const own_display&) = delete;
  own_display& operator=(const own_display&) = delete;
  Display* get() const { return display_; }

 private:
  Display* display_;
  bool owned_;
};

// The screen number of the convention: the Xinerama screen holding the window's centre, else the X
// screen of the window.
int screen_number_of(Display* display, Window window, const XWindowAttributes& attributes) {
  const int x_screen = XScreenNumberOfScreen(attributes.screen);
  int event_base = 0;
  int error_base = 0;
  if (!XineramaQueryExtension(display, &event_base, &error_base) || !XineramaIsActive(display)) return x_screen;
  int centre_x = 0;
  int centre_y = 0;
  Window child = 0;
  // Attributes give a position relative to the parent, so the centre is translated to root
  // coordinates. An 800x600 window at root (1920, 0) has its centre at (2320, 300), inside a
  // screen that spans x 1920 to 3839.
  XTranslateCoordinates(display, window, attributes.root, attributes.width / 2, attributes.height / 2, &centre_x,
                        &centre_y, &child);
  int count = 0;
  XineramaScreenInfo* screens = XineramaQueryScreens(display, &count);
  // Stays 0 when the centre lies on no screen, as with a window dragged mostly off the desktop.
  int found = 0;
  for (int i = 0; i < count; ++i) {
    const auto& s = screens[i];
    if (centre_x >= s.x_org && centre_x < s.x_org + s.width && centre_y >= s.y_org && centre_y < s.y_org + s.height) {
      found = s.screen_number;
      break;
    }
  }
  if (screens != nullptr) XFree(screens);
  return found;
}

bool read_profile_property(Display* display, Window root, int screen, fbvector<uint8_t>& bytes) {
  const std::string name = screen == 0 ? "_ICC_PROFILE" : "_ICC_PROFILE_" + std::to_string(screen);
  // True asks only for an existing atom: if nobody has ever named this property, no screen can
  // have it.
  const Atom atom = XInternAtom(display, name.c_str(), True);
  if (atom == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long bytes_after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, hence the division by 4. A longer property leaves bytes_after
  // above 0 and is refused below rather than cut.
  const int status = XGetWindowProperty(display, root, atom, 0, max_profile_bytes / 4, False, AnyPropertyType, &type,
                                        &format, &items, &bytes_after, &data);
  bool found = false;
  // The convention stores the profile as 8-bit items; other formats are not a profile.
  if (status == Success && data != nullptr && format == 8 && items > 0 && bytes_after == 0) {
    bytes.resize(items);
    std::memcpy(bytes.data(), data, items);
    found = true;
  }
  if (data != nullptr) XFree(data);
  return found;
}

}  // namespace

bool read_icc(void* window, fbvector<uint8_t>& bytes) {
  if (window == nullptr) return false;
  const auto* ref = static_cast<const x11_window_ref*>(window);
  own_display display(ref->display);
  if (display.get() == nullptr || ref->window == 0) return false;
  // Declared after display so that it is destroyed first: its destructor still syncs on the
  // connection.
  x_error_trap trap(display.get());
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display.get(), ref->window, &attributes) || trap.failed()) return false;
  const int screen = screen_number_of(display.get(), ref->window, attributes);
  if (trap.failed()) return false;
  return read_profile_property(display.get(), attributes.root, screen, bytes);
}

}  // namespace kavo::color::icc_reader
