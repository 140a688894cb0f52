#pragma once
// A slider held with button 1 and swept back and forth between two positions, as a user drags it,
// until the sweep ends: its value changes in every frame, and KavoDisplay saves it while it is held.
#include <atomic>
#include <thread>

#include "tests/e2e_settings/x_test_pointer.h"

namespace kavo::e2e {

class slider_sweep {
 public:
  // Presses at (`from_x`, `y`) of the window and sweeps between `from_x` and `to_x` (greater).
  slider_sweep(x_test_pointer& pointer, unsigned long window, int from_x, int to_x, int y);
  ~slider_sweep();  // stops the sweep and releases the button
  slider_sweep(const slider_sweep&) = delete;
  slider_sweep& operator=(const slider_sweep&) = delete;

 private:
  x_test_pointer& pointer_;
  std::atomic<bool> stop_{false};
  std::thread mover_;
};

}  // namespace kavo::e2e
