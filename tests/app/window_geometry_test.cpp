// Window rectangles: the secondary window's geometry string (text from the user-editable settings
// file), the clamp into a screen's work area, the conversion to GLFW's top-left origin.
#include <gtest/gtest.h>

#include <string>

#include "system/app_linux_gl/windows/window_geometry.h"

namespace {

using kavo::shell::screen_rect;

// The fields are x;y;width;height, screen, zoomed, the unzoomed x;y;width;height, and full screen.
// The first five are required. A zoomed or full-screen window opens at its unzoomed rectangle, so
// that leaving that state has a normal size to return to; otherwise the first rectangle is used.
// If the unzoomed rectangle has no valid size, the first one is used and the zoomed flag is
// dropped as well.
TEST(geometry_string, parses_into_the_rectangle_to_open_at) {
  struct parse_case {
    const char* text;
    bool parses;
    screen_rect rect;
    int screen;
    bool zoomed;
    bool fullscreen;
  };
  // Numbers beyond int fail the whole parse instead of wrapping: 4294967297 is 2^32 + 1, which cut
  // to 32 bits would read as 1 and turn full screen on.
  const parse_case cases[] = {
      {"10;20;800;600;1;0;10;20;800;600;0", true, {10, 20, 800, 600}, 1, false, false},
      {"10;20;800;600;0;1;5;5;640;480;0", true, {5, 5, 640, 480}, 0, true, false},
      {"10;20;800;600;0;0;5;5;640;480;1", true, {5, 5, 640, 480}, 0, false, true},
      {"10;20;800;600;0;0;5;5;640;480", true, {10, 20, 800, 600}, 0, false, false},  // full screen needs all 11
      {"10;20;800;600;3", true, {10, 20, 800, 600}, 3, false, false},
      {"10;20;800;600;0;1;5;5;0;480;0", true, {10, 20, 800, 600}, 0, false, false},  // no valid unzoomed rect
      {" 10; +20;800;600;2trailing", true, {10, 20, 800, 600}, 2, false, false},     // as "%d;" scans it
      {"-40;-30;800;600;0", true, {-40, -30, 800, 600}, 0, false, false},
      {"10;20;0;600", false, {}, 0, false, false},
      {"10;20;800;600", false, {}, 0, false, false},
      {"10;20;-800;600;0", false, {}, 0, false, false},
      {"10;20;800;-1;0", false, {}, 0, false, false},
      {"10;20;800;600;99999999999", false, {}, 0, false, false},
      {"10;20;800;600;0;0;5;5;640;480;4294967297", false, {}, 0, false, false},
      {"2147483648;20;800;600;0", false, {}, 0, false, false},
      {"", false, {}, 0, false, false},
      {"ten;20;800;600;0", false, {}, 0, false, false},
  };
  for (const parse_case& c : cases) {
    SCOPED_TRACE(c.text);
    // The outputs start at values that no row expects for the rectangle or the screen, so a parse
    // that succeeds without writing them shows up, and so does a failed one that writes.
    const screen_rect untouched{7, 7, 7, 7};
    screen_rect rect = untouched;
    int screen = -7;
    bool zoomed = true;
    bool fullscreen = true;
    ASSERT_EQ(kavo::shell::parse_secondary_window_geometry(c.text, rect, screen, zoomed, fullscreen), c.parses);
    if (c.parses) {
      EXPECT_EQ(rect, c.rect);
      EXPECT_EQ(screen, c.screen);
      EXPECT_EQ(zoomed, c.zoomed);
      EXPECT_EQ(fullscreen, c.fullscreen);
    } else {
      EXPECT_EQ(rect, untouched) << "a failed parse writes nothing";
      EXPECT_EQ(screen, -7);
      EXPECT_TRUE(zoomed);
      EXPECT_TRUE(fullscreen);
    }
  }
}

TEST(geometry_string, formats_what_it_parses) {
  kavo::shell::secondary_window_geometry g;
  g.content = {1930, 40, 1280, 700};
  g.screen_index = 1;
  g.zoomed = true;
  g.unzoomed = {2000, 100, 640, 480};
  g.fullscreen = false;
  const std::string text = kavo::shell::format_secondary_window_geometry(g);
  // Content rectangle, screen, zoomed, unzoomed rectangle, full screen: the order the parser
  // reads.
  EXPECT_EQ(text, "1930;40;1280;700;1;1;2000;100;640;480;0");
  screen_rect rect;
  int screen = 0;
  bool zoomed = false;
  bool fullscreen = false;
  ASSERT_TRUE(kavo::shell::parse_secondary_window_geometry(text, rect, screen, zoomed, fullscreen));
  // The round trip does not give the content rectangle back: with zoomed set, the parser returns
  // the unzoomed one.
  EXPECT_EQ(rect, g.unzoomed);
  EXPECT_TRUE(zoomed);
  EXPECT_EQ(kavo::shell::format_window_state({10, 70, 1280, 720}, -1), "10;70;1280;720;-1");
}

// The size is cut to the area first, then the position is moved. The area ends at x 1920 and y 40
// + 1040 = 1080, so an 800x600 frame far off to the right and above lands at 1920 - 800 = 1120 and
// 1080 - 600 = 480. In the last row x + width is about 4.29 billion, more than an int holds, so
// the sum needs a wider type.
TEST(window_frame, clamps_into_the_work_area) {
  const screen_rect work{0, 40, 1920, 1040};
  struct clamp_case {
    const char* name;
    screen_rect frame;
    screen_rect expected;
  };
  const clamp_case cases[] = {
      {"inside stays", {100, 100, 800, 600}, {100, 100, 800, 600}},
      {"wider than the area: narrowed, at its left edge", {300, 100, 2500, 600}, {0, 100, 1920, 600}},
      {"taller than the area", {100, 0, 800, 2000}, {100, 40, 800, 1040}},
      {"entirely off to the right and above", {5000, 3000, 800, 600}, {1120, 480, 800, 600}},
      {"entirely off to the left and below", {-5000, -3000, 800, 600}, {0, 40, 800, 600}},
      {"far beyond int range after adding", {2147483000, 2147483000, 2147483000, 2147483000}, {0, 40, 1920, 1040}},
  };
  for (const clamp_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kavo::shell::clamp_window_frame_to_screen(c.frame, &work), c.expected);
  }
  EXPECT_EQ(kavo::shell::clamp_window_frame_to_screen({5000, 5000, 10, 10}, nullptr), (screen_rect{5000, 5000, 10, 10}))
      << "no screen: unchanged";
}

TEST(window_frame, screen_by_index_or_the_fallback) {
  const kavo::fbvector<screen_rect> screens = {{0, 0, 1920, 1080}, {1920, 360, 1280, 720}};
  // Equal in value to screens[0], so only comparing addresses, as the checks below do, tells the
  // fallback from a listed screen. The result points into the caller's list or at the fallback and
  // lasts no longer than they do.
  const screen_rect main_screen{0, 0, 1920, 1080};
  // 2 is the first index past the two screens.
  for (const int index : {-1, 2, 3, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(kavo::shell::screen_or_fallback(index, screens, &main_screen), &main_screen);
  }
  EXPECT_EQ(kavo::shell::screen_or_fallback(1, screens, &main_screen), &screens[1]);
  EXPECT_EQ(kavo::shell::screen_or_fallback(5, screens, nullptr), nullptr);
}

// The second case starts on the first screen, but its centre is 1800 + 320 = 2120, 400 + 240 =
// 640, inside the second. A left edge belongs to its screen and a right edge does not: the 2x2
// window's centre x is 1920, where the first screen ends and the second begins. A centre on no
// screen gives -1, an index for which screen_or_fallback returns the fallback.
TEST(window_frame, screen_of_a_window_is_the_one_holding_its_centre) {
  const kavo::fbvector<screen_rect> screens = {{0, 0, 1920, 1080}, {1920, 360, 1280, 720}};
  EXPECT_EQ(kavo::shell::screen_holding_centre({100, 100, 640, 480}, screens), 0);
  EXPECT_EQ(kavo::shell::screen_holding_centre({1800, 400, 640, 480}, screens), 1) << "mostly on the second";
  EXPECT_EQ(kavo::shell::screen_holding_centre({1920, 0, 640, 300}, screens), -1) << "centre above the second";
  EXPECT_EQ(kavo::shell::screen_holding_centre({1919, 500, 2, 2}, screens), 1) << "centre on the first column";
  EXPECT_EQ(kavo::shell::screen_holding_centre({100, 100, 640, 480}, {}), -1);
}

// The new y is primary height - y - window height, here 1080 - 70 - 800 = 210; x and the size stay
// as they are.
TEST(window_frame, converts_between_bottom_left_and_top_left_origins) {
  // A 1280x800 window at y 70 on a 1080-line primary has its top 210 lines below the screen's top.
  EXPECT_EQ(kavo::shell::flip_screen_rect({20, 70, 1280, 800}, 1080), (screen_rect{20, 210, 1280, 800}));
  // The same call converts back, 1080 - 210 - 800 = 70, so one function serves both directions.
  EXPECT_EQ(kavo::shell::flip_screen_rect({20, 210, 1280, 800}, 1080), (screen_rect{20, 70, 1280, 800}));
  // On a 720-line primary the same window starts with its top off screen until clamped.
  EXPECT_EQ(kavo::shell::flip_screen_rect({20, 70, 1280, 800}, 720).y, -150);
}

// Only the last dot of the file name starts the extension, so "layout.v2.ini" keeps its ".v2". An
// empty path stays empty instead of becoming a file called "_secondary".
TEST(ui_layout_file, secondary_window_inserts_before_the_extension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/.local/share/KavoDisplay/imgui.ini", "/home/u/.local/share/KavoDisplay/imgui_secondary.ini"},
      {"layout.v2.ini", "layout.v2_secondary.ini"},
      {"/home/u/imgui", "/home/u/imgui_secondary"},
      {"/home/u.name/imgui", "/home/u.name/imgui_secondary"},  // a dot in a folder name is not the extension
      {"", ""},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(kavo::shell::secondary_ui_ini_path(path), expected) << path;
}

}  // namespace
