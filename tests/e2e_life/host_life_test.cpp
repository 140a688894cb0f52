// The host's life as KavoDisplay's window shows it, both programs run as a user runs them: a host that
// stops rendering with the plug-in loaded leaves its last picture up (the plug-in's keep-alives hold
// the link) and its next frame shows unasked; a host that exits leaves "No signal" over the last
// picture, then, once the link's watchdog has given up, the start screen, from which "Connect" takes
// up a new host's picture (pressed with the pointer where the program reports the button).
//
// What the window shows is read from screenshots: which frame of the host's moving bars (their marker,
// bars_marker.h), "No signal" as text over an otherwise unchanged picture, the start screen's picture.
// KavoDisplay's log on its output backs them where a screenshot cannot say why.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e_life/bars_marker.h"
#include "tests/e2e_life/life_screens.h"
#include "tests/e2e_life/render_log.h"
#include "tests/e2e_support/e2e_session.h"
#include "tests/support/wait_until.h"

namespace e2e_host_life_cases {

using namespace kavo::e2e;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr int source_width = 1280;
constexpr int source_height = 720;

host_options bars_host(const std::string& render_log) {
  host_options options;
  options.width = source_width;
  options.height = source_height;
  options.extra_args = {"--render-log", render_log};
  return options;
}

// The index of the last frame in the render log once it has stopped growing for half a second.
int64_t last_rendered_frame(const std::string& render_log) {
  int64_t last = -1;
  size_t count = 0;
  kavo::test::wait_until(
      [&] {
        const auto renders = read_render_log(render_log);
        const bool still = !renders.empty() && renders.size() == count;
        count = renders.size();
        if (!renders.empty()) last = renders.rbegin()->first;
        if (!still) std::this_thread::sleep_for(500ms);
        return still;
      },
      20s);
  return last;
}

TEST(e2e_host_life, a_paused_host_keeps_its_last_picture_up_and_its_next_frame_shows_unasked) {
  KAVO_REQUIRE_E2E_PREREQUISITES();
  display_home home;
  const std::string render_log = home.path() + "/renders.log";
  host_process host;
  ASSERT_TRUE(host.start(bars_host(render_log))) << host.output();
  display_process display(home);
  display_options options;
  options.config_lines = preview_window_config(960, 540);
  ASSERT_TRUE(display.start(options)) << display.output();
  ASSERT_TRUE(wait_for_moving_bars(display, source_width, 90s)) << display.output();

  host.pause();
  const int64_t last = last_rendered_frame(render_log);
  ASSERT_GE(last, 0);
  const int period = bars_marker_period(source_width);
  // The frames still on the road show, up to the host's last one; then it stays, beyond the 2 s after
  // which a silent link shows "No signal" and the watchdog's 2.4 s.
  screenshot still;
  ASSERT_TRUE(kavo::test::wait_until(
      [&] { return screen_bars_slot(still = display.capture(), source_width) == static_cast<int>(last % period); },
      20s))
      << "the window does not come to the host's last frame " << last;
  save_screenshot(still, "e2e_host_paused");
  const auto paused_until = clock_type::now() + 5s;
  int looks = 0;
  while (clock_type::now() < paused_until) {
    const screenshot now = display.capture();
    ASSERT_TRUE(shows_same_picture(now, still)) << "look " << looks << ": the picture changed while the host paused ("
                                                << differences_from(now, still).inside_band << " pixels in the middle)";
    ++looks;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_GE(looks, 5);
  EXPECT_EQ(display.output().find("Disconnected signal received"), std::string::npos) << display.output();

  host.resume();
  const std::optional<int> moving = wait_for_moving_bars(display, source_width, 30s);
  ASSERT_TRUE(moving) << "the host's frames after the pause do not show";
  EXPECT_TRUE(read_render_log(render_log).rbegin()->first > last);
  save_screenshot(display.capture(), "e2e_host_resumed");
  EXPECT_EQ(host.stop(), 0) << host.output();
}

TEST(e2e_host_life, an_ended_host_leaves_no_signal_then_the_start_screen_and_connect_takes_up_the_next) {
  KAVO_REQUIRE_E2E_PREREQUISITES();
  display_home home;
  const std::string render_log = home.path() + "/renders.log";
  display_process display(home);
  display_options options;
  options.config_lines = preview_window_config(960, 540);
  {
    host_process host;
    ASSERT_TRUE(host.start(bars_host(render_log))) << host.output();
    ASSERT_TRUE(display.start(options)) << display.output();
    ASSERT_TRUE(wait_for_moving_bars(display, source_width, 90s)) << display.output();
    ASSERT_EQ(host.stop(), 0) << host.output();
  }
  // The link falls silent with the last frame (the render log's clock is the steady clock's).
  const auto renders = read_render_log(render_log);
  ASSERT_FALSE(renders.empty());
  const clock_type::time_point ended{std::chrono::nanoseconds(renders.rbegin()->second)};

  // What each look shows, in order: the last picture (the newest one seen is the still that "No
  // signal" is written over), "No signal" over it, then the start screen.
  enum class seen { picture, no_signal, start_screen };
  std::vector<std::pair<seen, double>> looks;  // with the seconds since the last frame
  screenshot still = display.capture();
  screenshot no_signal_shot;
  bool at_start = false;
  while (!at_start && clock_type::now() < ended + 60s && display.running()) {
    const screenshot now = display.capture();
    const double at = std::chrono::duration<double>(clock_type::now() - ended).count();
    if (shows_start_screen(now)) {
      looks.emplace_back(seen::start_screen, at);
      at_start = true;
      save_screenshot(now, "e2e_host_ended_start_screen");
    } else if (shows_text_over(now, still)) {
      if (no_signal_shot.rgb.empty()) no_signal_shot = now;
      looks.emplace_back(seen::no_signal, at);
    } else {
      looks.emplace_back(seen::picture, at);
      still = now;
    }
    std::this_thread::sleep_for(50ms);
  }
  save_screenshot(no_signal_shot, "e2e_host_ended_no_signal");
  ASSERT_TRUE(at_start) << "no start screen within a minute of the host's last frame:\n" << display.output();
  // picture* no_signal+ start_screen
  size_t i = 0;
  while (i < looks.size() && looks[i].first == seen::picture) ++i;
  const size_t first_no_signal = i;
  while (i < looks.size() && looks[i].first == seen::no_signal) ++i;
  EXPECT_GT(i, first_no_signal) << "\"No signal\" never showed before the start screen";
  EXPECT_EQ(i + 1, looks.size()) << "look " << i << " came out of order";
  if (first_no_signal < looks.size()) {
    // The link is silent for 2 s before "No signal", and the watchdog gives it 2.4 s.
    EXPECT_GE(looks[first_no_signal].second, 1.9);
    EXPECT_GE(looks.back().second, 2.3);
    RecordProperty("ms_to_no_signal", static_cast<int>(looks[first_no_signal].second * 1000));
    RecordProperty("ms_to_start_screen", static_cast<int>(looks.back().second * 1000));
  }
  const std::string before_connect = display.output();
  EXPECT_NE(before_connect.find("Disconnected signal received"), std::string::npos) << before_connect;

  // A new host: nothing connects by itself; "Connect" does.
  host_process next_host;
  ASSERT_TRUE(next_host.start(bars_host(home.path() + "/next_renders.log"))) << next_host.output();
  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(shows_start_screen(display.capture())) << "the start screen went before \"Connect\" was pressed";
  ASSERT_TRUE(display.click("Connect", "##ConnectWindow")) << "no \"Connect\" button to press";
  EXPECT_TRUE(wait_for_moving_bars(display, source_width, 60s))
      << "no picture after \"Connect\":\n" << display.output().substr(before_connect.size());
  save_screenshot(display.capture(), "e2e_host_reconnected");
  EXPECT_EQ(next_host.stop(), 0) << next_host.output();
}

}  // namespace e2e_host_life_cases
