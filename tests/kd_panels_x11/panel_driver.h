#pragma once
// The split layout's panels driven as a user drives them: the pointer is moved, pressed and released
// by xdotool at the rectangles the widget set's item locator reports, from a thread of its own, while
// the main view keeps drawing frames. Each action is a road step: it waits until its item is on screen,
// runs its input, and ends a few frames after the input was sent.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/support/ui_item_finder.h"

namespace kd::test {

// One pointer action of an input script, the pause after it, and how many frames the main view must
// draw after the pause before the next action: a slow frame then still sees each input on its own.
struct pointer_action {
  std::vector<std::string> xdotool;  // arguments after "xdotool"
  std::chrono::milliseconds pause{0};
  int frames = 0;
};

class panel_driver {
 public:
  explicit panel_driver(std::vector<road_step>& steps) : steps_(steps) {}

  kavo::test::ui_item_finder& finder() { return finder_; }

  // A click at the centre of the item `label` in a window whose name contains `window`.
  void click(const std::string& label, const std::string& window = {});
  // Opens the combo `combo` and picks its entry `entry`.
  void pick(const std::string& combo, const std::string& entry, const std::string& window = {});
  // Presses on the slider `label` where it shows `from`, moves in steps to where it shows `to` (of a
  // range min..max) and lets go; `during` is called after every frame from the press to the release.
  void drag_slider(const std::string& label, float min, float max, float from, float to,
                   std::function<void(main_view_app&)> during = {});
  // Presses on the item `label` at `from` of its width (0 its left edge, 1 its right), moves in steps to
  // `to` of it (below 0 or above 1 past its edges, kept inside the main window) and lets go there.
  void drag_across(const std::string& label, float from, float to, const std::string& window = {});
  // Clicks into the text field `label`, selects all it holds, types `text` and presses Return, as X key
  // events to the main window (given the keyboard first).
  void type_into(const std::string& label, const std::string& text, const std::string& window = {});
  // Ctrl+clicks the slider `label`, which turns it into a text field with its text selected, types
  // `text` and presses Return, quickly as a person types, as X events to the main window (given the
  // keyboard first).
  void type_into_slider(const std::string& label, const std::string& text, const std::string& window = {});
  // Presses and lets go the key `keysym` at once (within a frame), the main window having the keyboard.
  void press_key(const std::string& keysym);
  // Waits `frames` frames.
  void frames(int count);
  // Forgets every item seen so far, so the next look finds only what later frames drew.
  void forget();
  // Waits until the item `label` is drawn again after a forget.
  void shown(const std::string& label, const std::string& window = {});

 private:
  // Runs the script on a thread of its own once `start` (main thread, in a frame) has given it; the step
  // ends `settle` frames after the script's last action.
  void script(std::string name, std::function<std::vector<pointer_action>(main_view_app&)> start,
              std::function<void(main_view_app&)> during = {}, int settle = 4);

  std::vector<road_step>& steps_;
  kavo::test::ui_item_finder finder_;
};

// The main window's X id as xdotool takes it.
std::string main_window_id();

}  // namespace kd::test
