#pragma once
// A window's redraws as the X server sees them (the DAMAGE extension): each frame a program presents
// is one drawing of its whole window. A test that compares screenshots to know the picture has settled
// needs frames drawn between them: on a loaded machine a program can take longer for one frame than
// the test takes for two captures, and two captures of one frame agree whatever the next frame brings.
#include <chrono>

namespace kavo::e2e {

class window_redraws {
 public:
  explicit window_redraws(unsigned long window);  // a connection of its own to $DISPLAY
  ~window_redraws();
  window_redraws(const window_redraws&) = delete;
  window_redraws& operator=(const window_redraws&) = delete;

  // The display is open, its server has the extension and the window is there.
  bool ready() const { return damage_ != 0; }
  // Forgets the drawing so far: called after a capture has returned, the waits see only drawing that
  // the capture does not hold.
  void forget();
  // Waits up to `limit` for `count` drawings of the window since the last forget(); false when fewer came.
  bool wait_for_redraws(int count, std::chrono::milliseconds limit);

 private:
  // Counts the queued events of this window's drawings.
  void take_damage_events();

  void* display_ = nullptr;  // Display*, kept out of this header with Xlib's macros
  unsigned long damage_ = 0;
  int event_base_ = 0;
  int drawings_ = 0;
};

}  // namespace kavo::e2e
