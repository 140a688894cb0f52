#include "tests/e2e_support/window_redraws.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

namespace kavo::e2e {
namespace {

Display* redraws_display(void* display) { return static_cast<Display*>(display); }

bool g_redraws_error = false;

int note_redraws_error(Display*, XErrorEvent*) {
  g_redraws_error = true;
  return 0;
}

}  // namespace

window_redraws::window_redraws(unsigned long window) : display_(XOpenDisplay(nullptr)) {
  Display* display = redraws_display(display_);
  int error_base = 0;
  if (display == nullptr || !XDamageQueryExtension(display, &event_base_, &error_base)) return;
  // A window that has gone is an X error, which Xlib's default handler answers by ending the process.
  XSync(display, False);
  g_redraws_error = false;
  const XErrorHandler previous = XSetErrorHandler(note_redraws_error);
  // An event for each drawing, with nothing kept between them: the order of the events and of the
  // test's own requests is all a wait needs.
  const Damage damage = XDamageCreate(display, window, XDamageReportRawRectangles);
  XSync(display, False);
  XSetErrorHandler(previous);
  if (!g_redraws_error) damage_ = damage;
}

window_redraws::~window_redraws() {
  Display* display = redraws_display(display_);
  if (display == nullptr) return;
  // The window may have gone, and its damage with it.
  XSync(display, False);
  const XErrorHandler previous = XSetErrorHandler(note_redraws_error);
  if (damage_ != 0) XDamageDestroy(display, damage_);
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
}

void window_redraws::forget() {
  if (damage_ == 0) return;
  // The events of drawing the server did before this round trip arrive before its end; the capture
  // that returned before it may hold that drawing, and a later event is of drawing it does not hold.
  XSync(redraws_display(display_), False);
  take_damage_events();
  drawings_ = 0;
}

bool window_redraws::wait_for_redraws(int count, std::chrono::milliseconds limit) {
  if (damage_ == 0) return false;
  Display* display = redraws_display(display_);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (take_damage_events(); drawings_ < count; take_damage_events()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(left.count()));
  }
  return drawings_ >= count;
}

void window_redraws::take_damage_events() {
  Display* display = redraws_display(display_);
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    // A drawing of several rectangles comes as several events, `more` set on all but the last.
    if (event.type == event_base_ + XDamageNotify && !reinterpret_cast<const XDamageNotifyEvent&>(event).more)
      ++drawings_;
  }
}

}  // namespace kavo::e2e
