#include "tests/e2e_support/screen_profile.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kavo::e2e {
namespace {

// One connection for the change and one for the removal: the property outlives the connection that
// set it, as it does when a colour-management tool exits.
bool change_root_profile(const std::string* profile) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const Atom name = XInternAtom(display, "_ICC_PROFILE", False);
  if (profile != nullptr)
    XChangeProperty(display, DefaultRootWindow(display), name, XA_CARDINAL, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(profile->data()), static_cast<int>(profile->size()));
  else
    XDeleteProperty(display, DefaultRootWindow(display), name);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

}  // namespace

screen_profile::screen_profile(const std::string& profile) : set_(change_root_profile(&profile)) {}

screen_profile::~screen_profile() {
  if (set_) change_root_profile(nullptr);
}

}  // namespace kavo::e2e
