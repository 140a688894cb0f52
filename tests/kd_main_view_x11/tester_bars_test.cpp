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
#include "tests/support/frame_socket.h"
#include "tests/support/prerequisite.h"

namespace {
using kd::test::main_view_app;
using kd::test::window_pixels;

// A region of one colour in the 1920 x 1080 bar picture: rows and columns inclusive, 8-bit levels.
struct bar {
  int row0, row1, col0, col1;
  int r, g, b;
};

const std::vector<bar>& bars() {
  static const std::vector<bar> list = {
      // The top band's nine bars.
      {0, 629, 0, 238, 102, 102, 102},      {0, 629, 239, 444, 191, 191, 191}, {0, 629, 445, 650, 191, 191, 0},
      {0, 629, 651, 856, 0, 191, 191},      {0, 629, 857, 1062, 0, 191, 0},   {0, 629, 1063, 1268, 191, 0, 191},
      {0, 629, 1269, 1474, 191, 0, 0},      {0, 629, 1475, 1680, 0, 0, 191},  {0, 629, 1681, 1919, 102, 102, 102},
      // The second band.
      {630, 719, 0, 238, 0, 255, 255},      {630, 719, 239, 444, 255, 255, 255}, {630, 719, 1681, 1919, 0, 0, 255},
      // The third band's ends and its black.
      {720, 809, 0, 238, 255, 255, 0},      {720, 809, 239, 449, 0, 0, 0},    {720, 809, 1681, 1919, 255, 0, 0},
      // The bottom band: greys, white and the near-black steps.
      {810, 1079, 0, 238, 38, 38, 38},      {810, 1079, 554, 973, 255, 255, 255}, {810, 1079, 1289, 1358, 5, 5, 5},
      {810, 1079, 1429, 1498, 10, 10, 10},  {810, 1079, 1499, 1680, 0, 0, 0},
  };
  return list;
}

// The 8-bit code the window shows for a bar level: its 10-bit level ten(v) = v x 1023 / 255 (rounded
// down), shown as round(255 x ten(v) / 1023).
int shown_code(int level) {
  const int ten = level * 1023 / 255;
  return static_cast<int>((255 * ten * 2 + 1023) / (2 * 1023));
}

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
  for (const bar& b : bars()) {
    const double col = (b.col0 + b.col1 + 1) / 2.0, row = (b.row0 + b.row1 + 1) / 2.0;
    const uint32_t window = shot.at(static_cast<int>(left + col * scale), static_cast<int>(top + row * scale));
    const uint32_t want = static_cast<uint32_t>(shown_code(b.r)) << 16 | static_cast<uint32_t>(shown_code(b.g)) << 8 |
                          static_cast<uint32_t>(shown_code(b.b));
    EXPECT_LE(kd::test::channel_distance(window, want), 1)
        << "bar at rows " << b.row0 << "-" << b.row1 << ", columns " << b.col0 << "-" << b.col1 << ": window "
        << std::hex << window << ", expected " << want;
  }
}

}  // namespace
