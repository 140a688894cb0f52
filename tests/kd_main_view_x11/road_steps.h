#pragma once
// A run of the main view driven step by step from its frames: each step is called after every frame
// until it says it is done, then the next one; after the last the application quits. A run that takes
// longer than its limit quits too, with the step it stopped at.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/kd_main_view_x11/main_view_app.h"

namespace kd::test {

struct road_step {
  std::string name;
  std::function<bool(main_view_app&)> done;  // called after every frame until true
};

// Runs the application through `steps`; "" when every step finished, else the name of the step at
// which the limit ran out.
std::string run_steps(main_view_app& app, std::vector<road_step> steps,
                      std::chrono::seconds limit = std::chrono::seconds(60));

// config.ini of a 640 x 400 window with the full-window preview, connecting by itself to `stream`.
std::string road_config(const std::string& stream);

// A step that waits `duration` from its first call.
road_step pause_for(std::chrono::milliseconds duration);

// A step that waits until `condition` holds, then runs `then`.
road_step when(std::string name, std::function<bool(main_view_app&)> condition,
               std::function<void(main_view_app&)> then = {});

// The frame link closes a connection that heard nothing for 2.4 s, which a loaded machine can overrun
// (a publisher slow to be reached, a frame slow to arrive). The connection was the user's, so it stays
// closed until Connect is pressed: this presses it again, as the user would, counts it in `reconnects`
// and returns true when the connection was closed.
bool connect_again_when_closed(main_view_app& a, int& reconnects);

}  // namespace kd::test

namespace kavo::test {
class ui_item_finder;
}

namespace kd::test {

// True once the item `label` in a window whose name contains `window` has stood at one place for five
// frames: a popup's or a menu's first frames place it.
std::function<bool(main_view_app&)> item_settled(kavo::test::ui_item_finder& finder, const std::string& label,
                                                 const std::string& window);

// Clicks the item once the UI has drawn it in place; a menu title (in "##MainMenuBar") forgets what
// earlier menus drew, so the next click waits for the items of the menu this one opens.
road_step click_when_settled(kavo::test::ui_item_finder& finder, const std::string& label,
                             const std::string& window);

class frame_sender;
struct wire_frame;
// Steps that stream `frame` from `sender` until the main view has shown it and drawn three more
// frames, then stop the stream and wait a second for its clean-up: every later picture is the main
// view's kept frame processed again. `sender` outlives the run.
std::vector<road_step> show_then_stop(frame_sender& sender, const wire_frame& frame);

}  // namespace kd::test

namespace kd::test {

// The handles of every live texture.
std::vector<uint32_t> live_textures();
// Runs every queued deferred release now and frees the texture pool's idle textures, so what stays
// live afterwards is held by someone. At shutdown only.
void settle_textures();
// Handles live now that `before` does not hold.
std::vector<uint32_t> textures_added(const std::vector<uint32_t>& before);
// Every receive buffer and memory-pool buffer back.
bool pools_whole(kd::MainView& view);

}  // namespace kd::test
