// KavoDisplay killed while the host renders through the plug-in, and started again with its automatic
// connection on: the plug-in goes on passing every frame through unchanged at the host's pace (the
// host compares each output with its source, --check-output) and the new KavoDisplay shows the
// frames of the same running host.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/e2e_life/life_screens.h"
#include "tests/e2e_life/render_log.h"
#include "tests/e2e_support/e2e_session.h"

namespace e2e_display_restart_cases {

using namespace kavo::e2e;
using namespace std::chrono_literals;

constexpr int source_width = 1280;

TEST(e2e_display_restart, a_killed_display_started_again_shows_the_host_that_kept_rendering) {
  KAVO_REQUIRE_E2E_PREREQUISITES();
  display_home home;
  const std::string render_log = home.path() + "/renders.log";
  host_process host;
  host_options rendering;
  rendering.width = source_width;
  rendering.height = 720;
  rendering.check_output = true;
  rendering.extra_args = {"--render-log", render_log};
  ASSERT_TRUE(host.start(rendering)) << host.output();

  display_options options;
  options.config_lines = preview_window_config(960, 540);
  {
    display_process first(home);
    ASSERT_TRUE(first.start(options)) << first.output();
    ASSERT_TRUE(wait_for_moving_bars(first, source_width, 90s)) << first.output();
    first.kill_now();
  }
  const size_t rendered_at_kill = read_render_log(render_log).size();
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(host.running()) << host.output();
  // 50 frames in the 2 s at 25 fps; a quarter of that only says the render calls did not stall.
  EXPECT_GE(read_render_log(render_log).size(), rendered_at_kill + 12);

  // The same home: the killed instance's service socket and settings are still there.
  display_process second(home);
  ASSERT_TRUE(second.start(options)) << second.output();
  EXPECT_TRUE(wait_for_moving_bars(second, source_width, 90s)) << second.output();
  save_screenshot(second.capture(), "e2e_display_restarted");
  ASSERT_TRUE(host.running()) << host.output();

  const std::string host_output = host.output();
  EXPECT_EQ(host_output.find("output differs"), std::string::npos) << host_output;
  // A render call held up by the subscriber's death would show as a pause in the host's pace.
  EXPECT_LT(longest_render_gap_ns(read_render_log(render_log)), 2'000'000'000) << "the host's frames stalled";
  EXPECT_EQ(host.stop(), 0) << host.output();
}

}  // namespace e2e_display_restart_cases
