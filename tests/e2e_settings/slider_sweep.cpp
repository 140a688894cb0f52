#include "tests/e2e_settings/slider_sweep.h"

#include <chrono>

namespace kavo::e2e {
namespace {

using namespace std::chrono_literals;

// A few pixels a step, a step more often than frames come: the value never rests between saves.
constexpr int sweep_step = 3;
constexpr auto sweep_pause = 8ms;

}  // namespace

slider_sweep::slider_sweep(x_test_pointer& pointer, unsigned long window, int from_x, int to_x, int y)
    : pointer_(pointer) {
  pointer_.aim_at(window);
  pointer_.move(from_x, y);
  std::this_thread::sleep_for(60ms);  // a frame sees the pointer over the track before the press
  pointer_.press();
  mover_ = std::thread([this, from_x, to_x, y] {
    int x = from_x, step = sweep_step;
    while (!stop_) {
      if (x + step > to_x || x + step < from_x) step = -step;
      x += step;
      pointer_.move(x, y);
      std::this_thread::sleep_for(sweep_pause);
    }
  });
}

slider_sweep::~slider_sweep() {
  stop_ = true;
  mover_.join();
  pointer_.release();
}

}  // namespace kavo::e2e
