#pragma once
// An X server with two monitors side by side, for tests of full screen on a chosen monitor: Xorg with
// the dummy driver, DUMMY0 1920x1080 at 0,0 and DUMMY1 1280x720 at 1920,0. Xvfb cannot do this: GLFW
// lists RandR outputs, and Xvfb has one output per screen.
//
//   kavo::test::two_output_server server;
//   KAVO_REQUIRE_PREREQUISITE(server.start(), server.failure(), kavo::test::two_output_server::how_to_get);
//   ... setenv("DISPLAY", server.display().c_str(), 1) before glfwInit ...
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace kavo::test {

struct output_layout {
  std::string name;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class two_output_server {
 public:
  static constexpr const char* how_to_get =
      "scripts/setup.sh installs xserver-xorg-core, xserver-xorg-video-dummy and x11-xserver-utils";

  two_output_server() = default;
  ~two_output_server() { stop(); }
  two_output_server(const two_output_server&) = delete;
  two_output_server& operator=(const two_output_server&) = delete;

  // True once the server runs with both outputs in place; otherwise failure() says why.
  bool start();
  void stop();

  const std::string& display() const { return display_; }  // ":N"
  const std::string& failure() const { return failure_; }
  // The connected outputs as RandR reports them now, in RandR's order.
  std::vector<output_layout> outputs() const;

 private:
  bool start_on(int number, bool& display_taken);
  bool arrange_outputs();

  temp_dir files_;
  background_child xorg_;
  std::string display_;
  std::string failure_;
};

}  // namespace kavo::test
