// The Tester window driven by pointer input: its source is started from the window, the Input card's
// "Connect" receives it, and each control asks the source for exactly what it names. The source
// publishes on the application's fixed stream "kavo_display" (a ctest resource lock, and a lock file
// across runs).
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KavoDisplayCommon/display/full_size_reader.h"
#include "KavoDisplayCommon/tester/tester_settings.h"
#include "network/wire/wire_enums.h"
#include "system/gpu/texture_desc.h"
#include "system/resources/resource_system.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/kd_main_view_x11/tester_bars.h"
#include "tests/kd_panels_x11/panel_driver.h"
#include "tests/support/child_process.h"
#include "tests/support/frame_socket.h"
#include "tests/support/log_capture.h"
#include "tests/support/prerequisite.h"

namespace {

using kd::test::main_view_app;
using kd::test::road_step;
using kavo::network::pixel_format;

bool xdotool_on_path() {
  kavo::test::child_options probe;
  probe.argv = {"sh", "-c", "command -v xdotool >/dev/null"};
  return kavo::test::run_child(probe).exit_code == 0;
}

#define REQUIRE_TESTER_PREREQUISITES()                                                          \
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);                                    \
  KAVO_REQUIRE_PREREQUISITE(xdotool_on_path(), "xdotool", "scripts/setup.sh installs it");     \
  KAVO_REQUIRE_FREE_FRAME_SOCKET()

// The split layout, wide enough that the Tester window (near the top left) leaves the cards free; the
// connection is the user's.
const char* const tester_config =
    "window_w=1600\nwindow_h=1000\nview_mode=0\nautoconnect2=false\nshow_tester=true\nconnect_id=kavo_display\n";

const char* const tester_window = "| Tester";
const char* const connect_label = "\uf1e6 Connect";

bool same_settings(const kd::TesterSettings& a, const kd::TesterSettings& b) {
  return a.width == b.width && a.height == b.height && a.bytes_per_pixel == b.bytes_per_pixel && a.fps == b.fps &&
         a.ten_bit == b.ten_bit && a.random_size == b.random_size && a.mode == b.mode;
}

std::string settings_text(const kd::TesterSettings& s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height) + " " + std::to_string(s.bytes_per_pixel) +
         "bpp " + std::to_string(s.fps) + "fps " + (s.ten_bit ? "10-bit" : "8-bit") + (s.random_size ? " random" : "") +
         " mode " + std::to_string(static_cast<int>(s.mode));
}

// A hang guard for a run, ten times the 40 s one takes on two cores that two busy programs and a test
// beside it share, where each 4K frame is seconds of drawing and processing. ctest's limit for these
// tests lies above it (tests/CMakeLists.txt).
constexpr std::chrono::seconds tester_run_limit{400};

// The window open, the source started from it and received through the Input card's "Connect".
void start_and_connect(std::vector<road_step>& steps, kd::test::panel_driver& driver) {
  steps.push_back({"open the Tester window", [](main_view_app& a) {
                     // Few frames per ring, so 4K frames stay a small allocation.
                     a.main_view().tester.frame_count = 2;
                     a.main_view().ui.tester_open = true;
                     return true;
                   }});
  driver.click("Start", tester_window);
  steps.push_back(kd::test::when("running", [](main_view_app& a) { return a.main_view().tester.running.load(); }));
  driver.click(connect_label, "card_input");
  steps.push_back(kd::test::when("received", [](main_view_app& a) {
    const auto& h = a.main_view().processing.last_header;
    return h.width == 1920 && h.pixel_format == pixel_format::BGRA_2_10_10_10 && h.time >= 2;
  }));
}

// A header the main view processed, later than `after` (the source's frame count), matching `wanted`.
road_step processed_after(std::string name, std::shared_ptr<double> after,
                          std::function<bool(const kavo::network::image_header&)> wanted, int& reconnects) {
  return kd::test::when(std::move(name), [after, wanted = std::move(wanted), &reconnects](main_view_app& a) {
    if (kd::test::connect_again_when_closed(a, reconnects)) return false;
    const auto& h = a.main_view().processing.last_header;
    return h.time > *after && wanted(h);
  });
}

TEST(tester_window, set_to_4k_then_25p_asks_once_each_for_only_the_size_then_only_the_rate) {
  REQUIRE_TESTER_PREREQUISITES();
  kd::test::temporary_home home(tester_config);
  kavo::test::log_capture log;
  int reconnects = 0;
  std::vector<road_step> steps;
  kd::test::panel_driver driver(steps);
  start_and_connect(steps, driver);

  kd::TesterSettings initial, after_4k, after_25p;
  uint64_t updates_before = 0, updates_4k = 0, updates_25p = 0;
  bool size_line = false;
  auto sent_before = std::make_shared<double>(0.0);
  kavo::network::image_header header_4k, header_25p;

  steps.push_back({"before", [&](main_view_app& a) {
                     initial = a.main_view().tester.requested_settings();
                     updates_before = a.main_view().tester.settings_updates();
                     *sent_before = a.main_view().processing.last_header.time;
                     return true;
                   }});
  driver.forget();
  driver.click("Set to 4K", tester_window);
  steps.push_back({"after 4K", [&](main_view_app& a) {
                     after_4k = a.main_view().tester.requested_settings();
                     updates_4k = a.main_view().tester.settings_updates();
                     return true;
                   }});
  steps.push_back(processed_after("4K frames", sent_before, [](const auto& h) { return h.width == 3840; }, reconnects));
  steps.push_back({"4K header", [&](main_view_app& a) {
                     header_4k.copy_from(a.main_view().processing.last_header);
                     *sent_before = header_4k.time;
                     return true;
                   }});
  driver.shown("Image size: 3840x2160 4bpp", tester_window);
  steps.push_back({"size line", [&](main_view_app&) {
                     size_line = true;
                     return true;
                   }});
  driver.click("25p", tester_window);
  steps.push_back({"after 25p", [&](main_view_app& a) {
                     after_25p = a.main_view().tester.requested_settings();
                     updates_25p = a.main_view().tester.settings_updates();
                     return true;
                   }});
  steps.push_back(processed_after("25p frames", sent_before,
                                  [](const auto& h) { return h.fps == kavo::network::fps::fps_25; }, reconnects));
  steps.push_back({"25p header", [&](main_view_app& a) {
                     header_25p.copy_from(a.main_view().processing.last_header);
                     return true;
                   }});
  main_view_app app;
  EXPECT_EQ(kd::test::run_steps(app, steps, tester_run_limit), "");
  std::cout << "[ link ] connected again " << reconnects << " times after the link closed\n";
  // The preview pane's image of the 1080p picture is drawn in the frame whose passes make the 4K one.
  EXPECT_EQ(log.count("GL debug"), 0u) << "the old picture stays valid until the UI has drawn it";

  // The window starts from the source's own settings.
  EXPECT_TRUE(same_settings(initial, kd::TesterSettings{})) << settings_text(initial);
  EXPECT_EQ(updates_4k, updates_before + 1) << "one update for one click";
  kd::TesterSettings want = initial;
  want.width = 3840;
  want.height = 2160;
  EXPECT_TRUE(same_settings(after_4k, want)) << settings_text(after_4k);
  EXPECT_TRUE(size_line) << "the window shows the new size";
  EXPECT_EQ(updates_25p, updates_4k + 1);
  want.fps = 25;
  EXPECT_TRUE(same_settings(after_25p, want)) << settings_text(after_25p);

  // What arrived: the size changed alone, then the rate alone.
  EXPECT_EQ(header_4k.height, 2160u);
  EXPECT_EQ(header_4k.pixel_format, pixel_format::BGRA_2_10_10_10);
  EXPECT_EQ(header_4k.fps, kavo::network::fps::fps_24);
  EXPECT_EQ(header_25p.width, 3840u);
  EXPECT_EQ(header_25p.height, 2160u);
  EXPECT_EQ(header_25p.pixel_format, pixel_format::BGRA_2_10_10_10);
}

// The processed picture (`display_output`) at the bars' centres, as 8-bit codes 0xRRGGBB.
std::vector<uint32_t> processed_bars(kd::MainView& view) {
  std::vector<uint32_t> codes;
  auto* resources = kavo::system::resource_system::ptr;
  kavo::system::texture_desc desc;
  const kavo::system::texture picture = view.processing.frame_display.display_output;
  if (resources == nullptr || !picture || !resources->get_texture_desc(picture, desc)) return codes;
  if (desc.width != 1920 || desc.height != 1080) return codes;
  std::vector<float> texels(static_cast<size_t>(desc.width) * static_cast<size_t>(desc.height) * 4);
  glGetTextureImage(resources->get_texture_handle(picture), 0, GL_RGBA, GL_FLOAT,
                    static_cast<GLsizei>(texels.size() * sizeof(float)), texels.data());
  for (const kd::test::bar& b : kd::test::tester_bars()) {
    const size_t at = (static_cast<size_t>(b.centre_row()) * desc.width + static_cast<size_t>(b.centre_col())) * 4;
    uint32_t code = 0;
    for (int c = 0; c < 3; ++c)
      code = code << 8 | static_cast<uint32_t>(std::lround(std::clamp(texels[at + c], 0.0f, 1.0f) * 255.0f));
    codes.push_back(code);
  }
  return codes;
}

// The codes processed_bars reads where the bars' colours show, bar by bar.
std::vector<uint32_t> expected_bars() {
  std::vector<uint32_t> codes;
  for (const kd::test::bar& b : kd::test::tester_bars())
    codes.push_back(static_cast<uint32_t>(kd::test::shown_code(b.r)) << 16 |
                    static_cast<uint32_t>(kd::test::shown_code(b.g)) << 8 | static_cast<uint32_t>(kd::test::shown_code(b.b)));
  return codes;
}

bool bars_match(const std::vector<uint32_t>& shown) {
  const std::vector<uint32_t> want = expected_bars();
  if (shown.size() != want.size()) return false;
  for (size_t i = 0; i < shown.size(); ++i)
    if (kd::test::channel_distance(shown[i], want[i]) > 1) return false;
  return true;
}

// "Color Bars" in the running window: the preview shows the 10-bit bars in their colours. "Stop"
// leaves only "Start" under the statistics.
TEST(tester_window, colour_bars_started_from_the_window_show_in_the_preview_and_stop_leaves_start) {
  REQUIRE_TESTER_PREREQUISITES();
  kd::test::temporary_home home(tester_config);
  kavo::test::log_capture log;
  int reconnects = 0;
  std::vector<road_step> steps;
  kd::test::panel_driver driver(steps);
  start_and_connect(steps, driver);

  auto sent_before = std::make_shared<double>(0.0);
  kd::TesterSettings requested;
  std::vector<uint32_t> shown;
  bool stopped = false, start_shown = false, controls_shown = true;
  // The bars are read at the frame's size, which the preview alone would not keep.
  std::optional<kd::full_size_reader> reader;
  driver.click("Color Bars", tester_window);
  steps.push_back({"bars asked for", [&](main_view_app& a) {
                     reader.emplace(a.main_view().processing.frame_display);
                     requested = a.main_view().tester.requested_settings();
                     *sent_before = a.main_view().processing.last_header.time;
                     return true;
                   }});
  // The queues between the source and the picture hold older frames, as many as a loaded machine lets
  // pile up: each newly processed picture is read until the bars show (or the run's limit ends it).
  steps.push_back({"bars shown", [&](main_view_app& a) {
                     if (kd::test::connect_again_when_closed(a, reconnects)) return false;
                     const double processed = a.main_view().processing.last_header.time;
                     if (processed <= *sent_before) return false;
                     *sent_before = processed;
                     shown = processed_bars(a.main_view());
                     return bars_match(shown);
                   }});
  driver.frames(3);
  steps.push_back({"read the picture", [&](main_view_app& a) {
                     shown = processed_bars(a.main_view());
                     reader.reset();
                     kd::test::save_png(kd::test::read_main_window(), home.screenshot_path("tester_window_bars"));
                     return true;
                   }});
  // "FPS" at 0: the source sends back to back.
  uint64_t updates_before_drag = 0;
  steps.push_back({"before the drag", [&](main_view_app& a) {
                     updates_before_drag = a.main_view().tester.settings_updates();
                     *sent_before = a.main_view().processing.last_header.time;
                     return true;
                   }});
  driver.drag_slider("FPS", 0.0f, 60.0f, 24.0f, 0.0f);
  kd::TesterSettings after_drag;
  uint64_t updates_after_drag = 0;
  steps.push_back({"after the drag", [&](main_view_app& a) {
                     after_drag = a.main_view().tester.requested_settings();
                     updates_after_drag = a.main_view().tester.settings_updates();
                     *sent_before += 48;
                     return true;
                   }});
  steps.push_back(processed_after("frames at full speed", sent_before, [](const auto&) { return true; }, reconnects));
  driver.click("Stop", tester_window);
  driver.forget();
  driver.shown("Start", tester_window);
  steps.push_back({"stopped", [&](main_view_app& a) {
                     stopped = !a.main_view().tester.running.load();
                     start_shown = driver.finder().find("Start", tester_window).has_value();
                     controls_shown = driver.finder().find("Set to 4K", tester_window).has_value() ||
                                      driver.finder().find("FPS", tester_window).has_value();
                     return true;
                   }});
  main_view_app app;
  EXPECT_EQ(kd::test::run_steps(app, steps, tester_run_limit), "");
  reader.reset();
  std::cout << "[ link ] connected again " << reconnects << " times after the link closed\n";

  EXPECT_EQ(requested.mode, kd::TesterMode::color_bars);
  ASSERT_EQ(shown.size(), kd::test::tester_bars().size()) << "no 1920 x 1080 picture to read";
  const std::vector<uint32_t> wanted = expected_bars();
  for (size_t i = 0; i < shown.size(); ++i) {
    const kd::test::bar& b = kd::test::tester_bars()[i];
    const uint32_t want = wanted[i];
    EXPECT_LE(kd::test::channel_distance(shown[i], want), 1)
        << "bar at rows " << b.row0 << "-" << b.row1 << ", columns " << b.col0 << "-" << b.col1 << ": shown " << std::hex
        << shown[i] << ", expected " << want;
  }
  EXPECT_EQ(after_drag.fps, 0) << settings_text(after_drag);
  EXPECT_GT(updates_after_drag, updates_before_drag);
  EXPECT_EQ(after_drag.mode, kd::TesterMode::color_bars) << "the drag changes only the rate";
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(start_shown);
  EXPECT_FALSE(controls_shown) << "a stopped source shows only Start";
}

}  // namespace
