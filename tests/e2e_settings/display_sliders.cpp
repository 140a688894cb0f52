#include "tests/e2e_settings/display_sliders.h"

#include <algorithm>
#include <thread>

#include "tests/e2e_support/window_redraws.h"

namespace kavo::e2e {
namespace {

using namespace std::chrono_literals;

bool same_places(const std::vector<slider_grab>& a, const std::vector<slider_grab>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].track_left != b[i].track_left) return false;
  return true;
}

}  // namespace

std::vector<slider_grab> start_showing_sliders(display_process& app, const display_options& options,
                                               std::chrono::milliseconds limit) {
  if (!app.start(options) || app.window(limit) == 0) return {};
  return sliders_shown(app, limit);
}

std::vector<slider_grab> sliders_shown(display_process& app, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The first frames lay the cards out from sizes measured in the frame before: the cards come one a
  // frame, and for two frames after the Display card a scrollbar beside the column moves every grab.
  // The places count when two captures at least `frames_apart` frames apart show them, not two
  // captures taken some time apart, which see one frame twice when the program is slower than the test.
  constexpr int frames_apart = 4;
  window_redraws redraws(app.window());
  if (!redraws.ready()) return {};
  std::vector<slider_grab> before;
  while (std::chrono::steady_clock::now() < deadline && app.running()) {
    std::vector<slider_grab> grabs = find_slider_grabs(app.capture());
    redraws.forget();
    if (!grabs.empty() && same_places(grabs, before)) return grabs;
    before = std::move(grabs);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!redraws.wait_for_redraws(frames_apart, std::max(left, 0ms))) break;
  }
  return {};
}

void click_at(x_test_pointer& pointer, unsigned long window, int x, int y, int rest_x, int rest_y) {
  pointer.aim_at(window);
  pointer.move(x, y);
  std::this_thread::sleep_for(150ms);
  pointer.press();
  std::this_thread::sleep_for(150ms);
  pointer.release();
  std::this_thread::sleep_for(100ms);
  pointer.move(rest_x, rest_y);
}

}  // namespace kavo::e2e
