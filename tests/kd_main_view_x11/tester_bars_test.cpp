// The main view's own test-pattern source: its 10-bit colour bars go out on the frame socket's default
// stream "kavo_display", come back through the main view's client and show in the window in their
// colours; shutdown stops the source. The stream is shared with the other tests of that stream (a ctest
// resource lock).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KavoDisplayCommon/tester/tester_settings.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/kd_main_view_x11/tester_bars.h"
#include "tests/support/frame_socket.h"
#include "tests/support/prerequisite.h"

namespace {
using kd::test::main_view_app;
using kd::test::window_pixels;
using kd::test::bar;
using kd::test::shown_code;

TEST(main_view_tester_bars, the_tester_colour_bars_show_in_their_colours) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  KAVO_REQUIRE_FREE_FRAME_SOCKET();
  kd::test::temporary_home home(kd::test::road_config("kavo_display"));
  window_pixels shot;
  bool stopped_at_shutdown = false;
  auto seen_at = std::make_shared<int>(-1);
  std::vector<kd::test::road_step> steps = {
      {"start the tester", [&](main_view_app& a) {
         kd::TesterSettings settings;  // as the main view makes them: 1920 x 1080, 10-bit, 24 fps
         settings.mode = kd::TesterMode::color_bars;
         a.main_view().tester.update_settings(settings);
         return a.main_view().tester.start();
       }},
      {"bars shown", [&](main_view_app& a) {
         const auto& h = a.main_view().processing.last_header;
         if (*seen_at < 0) {
           if (h.width == 1920 && h.pixel_format == kavo::network::pixel_format::BGRA_2_10_10_10 && h.time >= 3)
             *seen_at = a.draws;
           return false;
         }
         if (a.draws < *seen_at + 3) return false;
         shot = kd::test::read_main_window();
         return true;
       }},
  };
  main_view_app app;
  app.on_shutdown = [&](main_view_app& a) { stopped_at_shutdown = !a.main_view().tester.running.load(); };
  EXPECT_EQ(kd::test::run_steps(app, steps), "");
  EXPECT_TRUE(stopped_at_shutdown);

  ASSERT_FALSE(shot.rgb.empty());
  kd::test::save_png(shot, home.screenshot_path("main_view_tester_bars"));
  // 1920 x 1080 fitted into the window and centred.
  const double scale = std::min(shot.width / 1920.0, shot.height / 1080.0);
  const double left = (shot.width - 1920 * scale) / 2, top = (shot.height - 1080 * scale) / 2;
  for (const bar& b : kd::test::tester_bars()) {
    const double col = b.centre_col(), row = b.centre_row();
    const uint32_t window = shot.at(static_cast<int>(left + col * scale), static_cast<int>(top + row * scale));
    const uint32_t want = static_cast<uint32_t>(shown_code(b.r)) << 16 | static_cast<uint32_t>(shown_code(b.g)) << 8 |
                          static_cast<uint32_t>(shown_code(b.b));
    EXPECT_LE(kd::test::channel_distance(window, want), 1)
        << "bar at rows " << b.row0 << "-" << b.row1 << ", columns " << b.col0 << "-" << b.col1 << ": window "
        << std::hex << window << ", expected " << want;
  }
}

}  // namespace
