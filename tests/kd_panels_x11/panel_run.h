#pragma once
// A run of the display application in the split layout, from a temporary home whose config.ini names a
// stream of the run's own, with a frame sender on that stream and a driver for pointer input: a test
// appends its steps, runs them, then looks at what they recorded.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/kd_main_view_x11/frame_sender.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/kd_panels_x11/panel_driver.h"

namespace kd::test {

// config.ini of the split layout in a window of 1600 x `height`, connecting to `stream` (by itself when
// `autoconnect`).
std::string split_layout_config(const std::string& stream, int height, bool autoconnect);

class panel_run {
 public:
  // The stream's name starts with `stream_prefix`; config.ini connects by itself, followed by `extra_config`.
  panel_run(const std::string& stream_prefix, int window_height, const std::string& extra_config);

  // Runs `body` on the main thread between frames.
  void check(std::string name, std::function<void(main_view_app&)> body);
  // Streams `frame` from now on and waits until the application is connected and NDI has sent three frames.
  void stream_until_ndi_sends(const wire_frame& frame);
  // Runs the application through the steps; the test fails unless they finish within `limit`.
  void run();

  frame_sender& sender() { return sender_; }
  std::string config_path() const { return home_.config_path(); }
  std::string screenshot_path(const std::string& name) const { return home_.screenshot_path(name); }

  std::vector<road_step> steps;
  std::chrono::seconds limit{60};

 private:
  std::string stream_;
  temporary_home home_;
  frame_sender sender_;

 public:
  panel_driver driver;
};

}  // namespace kd::test
