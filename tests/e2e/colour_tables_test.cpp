// The colour tables a colourist sets on the display, end to end: an ICC profile on the screen (the root
// window's _ICC_PROFILE, read when KavoDisplay starts, with "use_icc" on in config.ini) and a .cube
// loaded as the user LUT through the Display card and the file chooser, as a user loads it. The
// screenshot of the host's card matches the peers applied to the card, within 2 codes: Little CMS's
// transicc for the profile, OpenColorIO for the LUT ahead of it.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/card_on_screen.h"
#include "tests/e2e/colour_fixtures.h"
#include "tests/e2e_support/e2e_session.h"
#include "tests/e2e_support/screen_profile.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using kavo::e2e_test::colour;
using kavo::e2e_test::window_code;

// The split layout's cards need the height; the full-window preview then letterboxes the card.
const std::vector<std::string> window_lines = {"window_w=1600", "window_h=1000", "window_x=0", "window_y=0",
                                               "use_icc=true"};

std::vector<colour> card_values(int bits) {
  std::vector<colour> values;
  for (const auto& patch : kavo::e2e_test::card_patches()) values.push_back(kavo::e2e_test::compacted(patch, bits));
  return values;
}

// Loads the .cube as a user does: the Display card's "Color management", "Load 3D LUT", the file
// chooser; then switches to the full-window preview.
void load_lut_through_the_ui(const kavo::e2e::display_home& home, kavo::e2e::display_process& display,
                             const std::string& cube) {
  ASSERT_TRUE(display.click("Color management", "card_display")) << display.output();
  ASSERT_TRUE(display.click("Load 3D LUT", "card_display")) << display.output();
  if (!kavo::e2e::choose_file(cube)) {
    // The program writes a line as each chooser opens: without one the click did not reach the button.
    // The window and where the program last drew its items show what the click met.
    kavo::e2e::save_png(display.capture(), std::string(KAVO_TEST_SCREENSHOT_DIR) + "/e2e_card_user_lut_no_chooser.png");
    FAIL() << "no file chooser showed; the items last drawn:\n"
           << kavo::test::file_contents(home.ui_items_path()) << display.output();
  }
  ASSERT_TRUE(display.wait_for_output("FrameDisplay: LUT updated", 30s)) << display.output();
  ASSERT_TRUE(display.click("\uf065 Fullscreen", "preview")) << display.output();
  // The switch is saved in the frame of the click; the window shows the full-window preview from a
  // frame begun after it.
  ASSERT_TRUE(kavo::test::wait_until(
      [&] { return ("\n" + kavo::test::file_contents(home.config_path())).find("\nview_mode=1\n") != std::string::npos; },
      60s))
      << kavo::test::file_contents(home.config_path());
  ASSERT_TRUE(kavo::e2e_test::drew_after(display, 60s)) << "no frame drawn after the switch\n" << display.output();
}

struct table_case {
  const char* name;
  bool user_lut;
};

TEST(e2e_colour_tables, the_screens_icc_profile_and_a_cube_as_user_lut_match_transicc_and_opencolorio_on_the_card) {
  KAVO_REQUIRE_E2E_PREREQUISITES();
  KAVO_REQUIRE_PREREQUISITE(!kavo::e2e_test::transicc_applied("*sRGB", {{0.5, 0.5, 0.5}}).empty(),
                            "Little CMS's transicc", "scripts/setup.sh installs liblcms2-utils");
  kavo::test::temp_dir files;
  const std::string cube = files.file("graded.cube"), profile = files.file("wide_gamut.icc");
  kavo::e2e_test::write_graded_cube(cube);
  const std::string profile_bytes = kavo::e2e_test::wide_gamut_profile();
  std::ofstream(profile, std::ios::binary) << profile_bytes;
  KAVO_REQUIRE_PREREQUISITE(!kavo::e2e_test::ocio_applied(cube, {{0.5, 0.5, 0.5}}).empty(),
                            "OpenColorIO's Python module", "scripts/setup.sh installs python3-pyopencolorio");
  const kavo::e2e::screen_profile on_screen(profile_bytes);
  ASSERT_TRUE(on_screen.set());

  kavo::e2e::host_process host;
  kavo::e2e::host_options card;
  card.pattern = "card";
  ASSERT_TRUE(host.start(card)) << host.failure();
  for (const table_case& c : {table_case{"the screen's profile", false},
                              table_case{"a .cube as user LUT ahead of the screen's profile", true}}) {
    SCOPED_TRACE(c.name);
    kavo::e2e::display_home home;
    kavo::e2e::display_process display(home);
    kavo::e2e::display_options options;
    options.config_lines = window_lines;
    options.config_lines.push_back(c.user_lut ? "view_mode=0" : "view_mode=1");
    ASSERT_TRUE(display.start(options)) << display.failure();
    // A hang guard: on two busy cores the first frame's shaders alone can take the better part of a minute.
    ASSERT_TRUE(display.wait_for_output("Preview ready: ", 120s)) << display.output() << host.output();
    const int bits = kavo::e2e_test::compact_bits(display.output());
    ASSERT_NE(bits, 0) << display.output();
    std::vector<colour> expected = card_values(bits);
    if (c.user_lut) {
      load_lut_through_the_ui(home, display, cube);
      if (HasFatalFailure()) return;
      expected = kavo::e2e_test::ocio_applied(cube, expected);
      ASSERT_FALSE(expected.empty()) << "OpenColorIO did not evaluate " << cube;
    }
    expected = kavo::e2e_test::transicc_applied(profile, expected);
    ASSERT_FALSE(expected.empty()) << "transicc did not evaluate " << profile;

    const kavo::e2e::screenshot shot = kavo::e2e_test::settled_capture(display, 60s);
    ASSERT_FALSE(shot.rgb.empty()) << "no screenshot of the window";
    kavo::e2e::save_png(shot, std::string(KAVO_TEST_SCREENSHOT_DIR) + "/e2e_card_" +
                                  (c.user_lut ? "user_lut_and_icc" : "icc") + ".png");
    const auto patches = kavo::e2e_test::card_patches();
    for (size_t i = 0; i < patches.size(); ++i) {
      const window_code want = kavo::e2e_test::code_of(expected[i]);
      const auto reading = kavo::e2e_test::read_patch(shot, kavo::e2e_test::inner_half(patches[i], shot), want);
      EXPECT_LE(reading.difference, 2) << "patch " << i << " of codes " << patches[i].code[0] << ", "
                                       << patches[i].code[1] << ", " << patches[i].code[2] << ": the window shows "
                                       << kavo::e2e_test::text(reading.farthest) << " for "
                                       << kavo::e2e_test::text(want);
    }
    EXPECT_EQ(display.end_with(SIGTERM, 20s), 0) << display.output();
  }
  EXPECT_EQ(host.stop(), 0) << host.output();
}

}  // namespace
