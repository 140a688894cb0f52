// The picture's road as a colourist runs it: kavo-ofx-host renders the patch card at 25 fps through
// the built bundle, and the built KavoDisplay, started with a prepared config.ini, shows it in its
// full-window preview. Every patch of a screenshot of the window lies within 1 code of what the road's
// formulas give it, in its place (a picture upside down or mirrored puts other patches there), and the
// host's output stays the image it rendered.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/e2e/card_on_screen.h"
#include "tests/e2e_support/e2e_session.h"

namespace {

using namespace std::chrono_literals;
using kavo::e2e_test::colour;
using kavo::e2e_test::window_code;

// The full-window preview in a window of the picture's aspect, so the card fills it.
const std::vector<std::string> full_window_preview = {"view_mode=1", "window_w=1280", "window_h=720", "window_x=0",
                                                      "window_y=0"};

struct road_case {
  const char* name;
  std::vector<std::string> settings;
  double gamma;
  double gain;
};

TEST(e2e_window_road, the_hosts_card_reaches_the_window_as_the_road_computes_it_the_right_way_up) {
  KAVO_REQUIRE_E2E_PREREQUISITES();
  kavo::e2e::host_process host;
  kavo::e2e::host_options card;
  card.pattern = "card";
  card.fps = 25;
  card.depth = 10;
  card.check_output = true;
  ASSERT_TRUE(host.start(card)) << host.failure();

  const road_case cases[] = {
      {"default settings", {}, 1.0, 1.0},
      {"gamma 1.6 and gain 0.8 from config.ini", {"gamma=1.6", "gain=0.8"}, 1.6, 0.8},
  };
  for (const road_case& c : cases) {
    SCOPED_TRACE(c.name);
    kavo::e2e::display_home home;
    kavo::e2e::display_process display(home);
    kavo::e2e::display_options options;
    options.config_lines = full_window_preview;
    options.config_lines.insert(options.config_lines.end(), c.settings.begin(), c.settings.end());
    ASSERT_TRUE(display.start(options)) << display.failure();
    ASSERT_TRUE(display.wait_for_output("Preview ready: ", 60s)) << display.output() << host.output();
    const int bits = kavo::e2e_test::compact_bits(display.output());
    ASSERT_NE(bits, 0) << "the payload's format in\n" << display.output();
    const kavo::e2e::screenshot shot = kavo::e2e_test::settled_capture(display, 20s);
    ASSERT_FALSE(shot.rgb.empty()) << "no screenshot of the window";
    kavo::e2e::save_png(shot, std::string(KAVO_TEST_SCREENSHOT_DIR) + "/e2e_card_" +
                                  (c.gamma == 1.0 ? "default" : "graded") + ".png");
    EXPECT_EQ(shot.width, 1280);
    EXPECT_EQ(shot.height, 720);

    const auto patches = kavo::e2e_test::card_patches();
    ASSERT_EQ(patches.size(), 16u);
    for (size_t i = 0; i < patches.size(); ++i) {
      const colour value = kavo::e2e_test::graded(kavo::e2e_test::compacted(patches[i], bits), c.gamma, c.gain);
      const window_code expected = kavo::e2e_test::code_of(value);
      const auto reading = kavo::e2e_test::read_patch(shot, kavo::e2e_test::inner_half(patches[i], shot), expected);
      EXPECT_LE(reading.difference, 1) << "patch " << i << " (row " << i / 4 << ", column " << i % 4 << ") of codes "
                                       << patches[i].code[0] << ", " << patches[i].code[1] << ", "
                                       << patches[i].code[2] << ": the window shows "
                                       << kavo::e2e_test::text(reading.farthest) << " for "
                                       << kavo::e2e_test::text(expected);
    }
    EXPECT_EQ(display.end_with(SIGTERM, 20s), 0) << display.output();
  }

  EXPECT_TRUE(host.running()) << "the host rendered all along\n" << host.output();
  EXPECT_EQ(host.stop(), 0) << host.output();
  EXPECT_EQ(host.output().find("output differs from the rendered image"), std::string::npos) << host.output();
}

}  // namespace
