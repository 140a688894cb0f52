// The split layout's Display and Input cards driven by pointer input as a user drives them: each
// control changes config.ini and the display road, read back from the processed picture and compared
// with the CPU reading of the display formulas. The file chooser is the scripted one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "KavoDisplayCommon/config/config_utils.h"
#include "network/wire/wire_enums.h"
#include "tests/core_file_dialogs/scripted_file_dialog.h"
#include "tests/kd_display_gl/frame_display_reference.h"
#include "tests/kd_main_view/test_luts.h"
#include "tests/kd_main_view_x11/card_readback.h"
#include "tests/kd_main_view_x11/frame_sender.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/kd_panels_x11/panel_driver.h"
#include "tests/kd_panels_x11/panel_run.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"

namespace {

using kd::test::colour;
using kd::test::expect_near;
using kd::test::main_view_app;
using kd::test::road_step;
using namespace std::chrono_literals;

bool xdotool_present() {
  kavo::test::child_options probe;
  probe.argv = {"sh", "-c", "command -v xdotool >/dev/null"};
  return kavo::test::run_child(probe).exit_code == 0;
}

#define REQUIRE_PANEL_PREREQUISITES()                                                                         \
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);                                                  \
  KAVO_REQUIRE_PREREQUISITE(xdotool_present(), "xdotool", "scripts/setup.sh installs it")

// A window high enough for every card with "Color management" open.
constexpr int panel_window_height = 1200;


// The card's points through the image pass with these settings (the reference reads the texel's first
// channel as blue).
std::vector<colour> image_passed(double gamma, double gain, int mode) {
  std::vector<colour> out;
  for (const colour& c : kd::test::values_of(kd::test::card_points()))
    out.push_back(kavo::test::image_pass({c[2], c[1], c[0]}, {gamma, gain, mode, nullptr}));
  return out;
}

kd::OfxConfig saved() { return kd::ConfigUtils::read_kavo_display_ofx_config(); }

// A run of the application in the split layout with a publisher of the test card: the card is shown,
// then the stream stops, so what the controls change shows on the main view's kept frame.
class kept_frame_run : public kd::test::panel_run {
 public:
  explicit kept_frame_run(const std::string& extra_config = {})
      : kd::test::panel_run("kd_panels", panel_window_height, extra_config) {
    kavo::test::scripted_dialogs::reset();
    steps = kd::test::show_then_stop(sender(), kd::test::card_frame(kavo::network::pixel_format::RGB8U, 4));
  }

  // Sends one more card, and waits for its processing.
  void next_frame() {
    auto sent_at = std::make_shared<double>(-1.0);
    steps.push_back({"next frame", [this, sent_at](main_view_app& a) {
                       if (*sent_at < 0) {
                         *sent_at = a.main_view().processing.last_header.time;
                         sender().send(kd::test::card_frame(kavo::network::pixel_format::RGB8U, 4));
                         return false;
                       }
                       return a.main_view().processing.last_header.time != *sent_at && !a.main_view().processing.processing_due;
                     }});
    driver.frames(3);
  }
};

// config.ini's modification time, to count its writes.
int64_t modified_ns(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return -1;
  return static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

// "Gain" dragged from 1 to 2 while the stream is paused: the kept frame is processed again with the
// new gain in every frame of the drag, config.ini is written at most every 200 ms and once at the
// release; then "Display Mode" "G - Green channel" shows the green channel in all three.
TEST(panel_settings, gain_dragged_to_2_and_the_green_channel_apply_to_the_kept_frame_and_are_saved) {
  REQUIRE_PANEL_PREREQUISITES();
  kept_frame_run run;
  struct drag_record {
    std::vector<double> frame_ms;
    std::set<int64_t> writes;
    std::chrono::steady_clock::time_point last{};
    double last_time = -1;
  };
  auto drag = std::make_shared<drag_record>();
  std::vector<colour> after_drag, green;
  float gain = 0.0f;
  run.driver.shown("##gain");
  run.check("before the drag", [&](main_view_app& a) {
    drag->last_time = a.main_view().processing.last_header.time;
    drag->writes.insert(modified_ns(run.config_path()));
  });
  run.driver.drag_slider("##gain", 0.0f, 3.0f, 1.0f, 2.0f, [&, drag](main_view_app&) {
    const auto now = std::chrono::steady_clock::now();
    if (drag->last != std::chrono::steady_clock::time_point{})
      drag->frame_ms.push_back(std::chrono::duration<double, std::milli>(now - drag->last).count());
    drag->last = now;
    drag->writes.insert(modified_ns(run.config_path()));
  });
  run.check("after the drag", [&](main_view_app& a) {
    gain = a.main_view().settings.gain;
    after_drag = kd::test::processed_at(a.main_view(), kd::test::card_points());
    EXPECT_EQ(a.main_view().processing.last_header.time, drag->last_time) << "no new frame came";
  });
  run.driver.pick("##dmode", "G - Green channel");
  run.check("green", [&](main_view_app& a) { green = kd::test::processed_at(a.main_view(), kd::test::card_points()); });
  run.run();

  EXPECT_NEAR(gain, 2.0f, 0.01f) << "the drag ended where the slider shows 2";
  const kd::OfxConfig config = saved();
  EXPECT_FLOAT_EQ(config.gain, gain) << "the release saved the last value";
  EXPECT_EQ(config.color_mode, 2);
  expect_near(after_drag, image_passed(1.0, gain, 0), 1e-3, "gain " + std::to_string(gain));
  expect_near(green, image_passed(1.0, gain, 2), 1e-3, "the green channel");

  ASSERT_FALSE(drag->frame_ms.empty());
  const double mean = std::accumulate(drag->frame_ms.begin(), drag->frame_ms.end(), 0.0) / drag->frame_ms.size();
  const double longest = *std::max_element(drag->frame_ms.begin(), drag->frame_ms.end());
  const double dragged_ms = std::accumulate(drag->frame_ms.begin(), drag->frame_ms.end(), 0.0);
  std::cout << "Gain drag: " << drag->frame_ms.size() << " frames, frame time mean " << mean << " ms, longest "
            << longest << " ms; config.ini written " << drag->writes.size() - 1 << " times in " << dragged_ms
            << " ms\n";
  // The file's writes while the slider was held, plus the one at the release.
  EXPECT_LE(static_cast<double>(drag->writes.size() - 1), dragged_ms / 200.0 + 2.0) << "saves of a drag are paced";
  EXPECT_GE(drag->writes.size(), 2u) << "the drag saved";
}

// "Preview input" "PQ": saved, the primaries row and the RAW / SDR / HDR choice appear, and the kept
// frame is shown through the PQ preview (Rec.2020, SDR, no headroom).
TEST(panel_settings, preview_input_pq_shows_its_rows_and_the_pq_preview) {
  REQUIRE_PANEL_PREREQUISITES();
  kept_frame_run run;
  bool primaries_before = true, primaries_after = false, modes_after = false, hdr_note = false;
  std::vector<colour> pq;
  run.driver.shown("##preview_input");
  run.check("no PQ rows", [&](main_view_app&) { primaries_before = run.driver.finder().find("##preview_primaries").has_value(); });
  run.driver.pick("##preview_input", "PQ");
  run.driver.forget();
  run.driver.frames(3);
  run.check("PQ rows", [&](main_view_app& a) {
    auto& finder = run.driver.finder();
    primaries_after = finder.find("##preview_primaries", "card_display").has_value();
    modes_after = finder.find("RAW", "card_display") && finder.find("SDR", "card_display") && finder.find("HDR", "card_display");
    pq = kd::test::processed_at(a.main_view(), kd::test::card_points());
  });
  // HDR on a display without headroom falls back to SDR and says so.
  run.driver.click("HDR", "card_display");
  run.check("HDR note", [&](main_view_app& a) { hdr_note = a.main_view().settings.preview_mode == 2; });
  run.run();

  EXPECT_FALSE(primaries_before);
  EXPECT_TRUE(primaries_after) << "the PQ primaries row";
  EXPECT_TRUE(modes_after) << "RAW, SDR and HDR";
  EXPECT_TRUE(hdr_note);
  const kd::OfxConfig config = saved();
  EXPECT_EQ(config.preview_input, 2);
  EXPECT_EQ(config.preview_mode, 2);
  std::vector<colour> expected;
  for (const colour& c : kd::test::values_of(kd::test::card_points())) expected.push_back(kavo::test::pq_preview(c, 0, 1.0));
  expect_near(pq, expected, 2e-3, "the PQ preview");
}

// "Output Blanking" "2.39": saved, and the next frame is blanked (the card's top-left marker lies in the
// bar, its patches inside the picture).
TEST(panel_settings, output_blanking_239_is_saved_and_blanks_the_next_frame) {
  REQUIRE_PANEL_PREREQUISITES();
  kept_frame_run run;
  std::vector<colour> next;
  run.driver.click("Color management", "card_display");
  run.driver.pick("Output Blanking", "2.39");
  run.next_frame();
  run.check("next", [&](main_view_app& a) { next = kd::test::processed_at(a.main_view(), kd::test::card_points()); });
  run.run();

  EXPECT_FLOAT_EQ(saved().output_blanking, 2.39f);
  const std::vector<colour> card = kd::test::values_of(kd::test::card_points());
  ASSERT_EQ(next.size(), card.size());
  std::vector<colour> expected = card;
  expected.back() = {0.0, 0.0, 0.0};  // the marker at row 6, inside the bar of 18.5 rows
  expect_near(next, expected, 1e-3, "the next frame, blanked at 2.39");
}

// The user's LUT through the card: a .cube chosen in the file chooser applies at the next frame and
// names itself on "Use LUT"; a broken one raises the error popup and the LUT before stays; "Match NDI
// Monitor" resets the picture settings and turns the LUT off without unloading it, and "Use LUT" turns
// it back on without a reload.
TEST(panel_settings, a_lut_loads_from_the_chooser_and_match_ndi_monitor_turns_it_off_but_keeps_it) {
  REQUIRE_PANEL_PREREQUISITES();
  kavo::test::temp_dir folder;
  const std::string cube = folder.file("swap_curve.cube"), broken = folder.file("broken.cube");
  kd::test::write_cube(kd::test::swap_curve_lut(), cube);
  kd::test::write_file(broken, "LUT_3D_SIZE 33\n0 0 0\n0.5 0.5\n");
  const double gamma = 1.25, gain = 1.5;
  const std::vector<colour> graded = kd::test::ocio_linear(cube, image_passed(gamma, gain, 0));
  const std::vector<colour> neutral = kd::test::ocio_linear(cube, kd::test::values_of(kd::test::card_points()));
  ASSERT_FALSE(graded.empty()) << "OpenColorIO's Python module (python3-pyopencolorio) did not evaluate " << cube;
  ASSERT_FALSE(neutral.empty());

  kavo::test::log_capture log;
  kept_frame_run run("gamma=1.25\ngain=1.5\noutput_blanking=1.85\nuse_icc=true\ncolor_mode=0\n");
  std::vector<colour> with_lut, after_broken, matched, lut_again;
  bool use_lut_shown = false;
  size_t errors = 0;
  std::string error_text;
  run.driver.click("Color management", "card_display");
  run.check("script the chooser", [&](main_view_app&) { kavo::test::scripted_dialogs::script({1, cube}); });
  run.driver.click("Load 3D LUT", "card_display");
  run.steps.push_back(kd::test::when("applied", [](main_view_app& a) { return a.main_view().user_lut.lut_state.load() == 4; }));
  run.driver.frames(3);
  run.check("with the LUT", [&](main_view_app& a) {
    use_lut_shown = run.driver.finder().find("Use LUT <swap_curve>", "card_display").has_value();
    with_lut = kd::test::processed_at(a.main_view(), kd::test::card_points());
    kavo::test::scripted_dialogs::script({1, broken});
  });
  run.driver.click("Load 3D LUT", "card_display");
  run.steps.push_back(kd::test::when("failed", [](main_view_app& a) { return a.main_view().user_lut.lut_state.load() == 2; }));
  run.driver.frames(3);
  run.check("after the broken LUT", [&](main_view_app& a) {
    errors = a.main_view().messages.error_messages.size();
    EXPECT_EQ(a.main_view().user_lut.lut_name, "swap_curve") << "the name of the LUT in use";
    error_text = a.main_view().messages.error_messages.gather().text.c_str();
    after_broken = kd::test::processed_at(a.main_view(), kd::test::card_points());
    // The user's "OK".
    a.main_view().messages.error_messages.confirm(errors);
  });
  run.driver.frames(3);
  run.driver.click("Match NDI Monitor", "card_display");
  run.check("matched", [&](main_view_app& a) { matched = kd::test::processed_at(a.main_view(), kd::test::card_points()); });
  run.driver.click("Use LUT <swap_curve>", "card_display");
  run.check("the LUT again", [&](main_view_app& a) {
    EXPECT_EQ(a.main_view().user_lut.lut_state.load(), 2) << "no load since the broken one";
    EXPECT_TRUE(a.main_view().user_lut.lut_enabled);
    lut_again = kd::test::processed_at(a.main_view(), kd::test::card_points());
  });
  run.run();

  EXPECT_EQ(kavo::test::scripted_dialogs::dialog_calls(), 2);
  EXPECT_TRUE(use_lut_shown) << "\"Use LUT <swap_curve>\"";
  expect_near(with_lut, graded, 1e-3, "the LUT after gamma 1.25 and gain 1.5");
  EXPECT_EQ(errors, 1u) << "the error popup's message";
  EXPECT_NE(error_text.find("broken"), std::string::npos) << error_text;
  expect_near(after_broken, graded, 1e-3, "the LUT before the broken one");
  expect_near(matched, kd::test::values_of(kd::test::card_points()), 1e-3, "matched: neutral, no LUT");
  expect_near(lut_again, neutral, 1e-3, "the LUT back on at gamma and gain 1");
  EXPECT_EQ(log.count("Loaded LUT [33]: " + cube), 1u) << "loaded once";
  const kd::OfxConfig config = saved();
  EXPECT_FALSE(config.use_icc);
  EXPECT_FLOAT_EQ(config.output_blanking, 0.0f);
  EXPECT_EQ(config.color_mode, 0);
  EXPECT_FLOAT_EQ(config.gain, 1.0f);
  EXPECT_FLOAT_EQ(config.gamma, 1.0f);
  EXPECT_EQ(config.preview_colorspace, 0) << "unmanaged";
}

// "Connect" from the Input card without an automatic connection: with a publisher whose first frame
// comes late the card says "Waiting for signal" with an amber dot, then shows the picture; with nobody
// publishing, the link's watchdog ends in "Could not connect..." as an error popup. The publisher binds
// just after the click and sends its first frame once the amber dot has been read, whenever that is:
// its keep-alive holds the watchdog off meanwhile, as a host's loaded plug-in does before it renders.
// A machine too busy to reach it within the watchdog's 2.4 s closes the link; Connect is pressed again.
TEST(panel_settings, connect_waits_amber_for_a_late_publisher_and_reports_when_nobody_publishes) {
  REQUIRE_PANEL_PREREQUISITES();
  for (const bool publisher : {true, false}) {
    SCOPED_TRACE(publisher ? "a publisher whose first frame comes late" : "nobody publishing");
    const std::string stream = kavo::test::unique_name("kd_panels_connect");
    kd::test::temporary_home home(kd::test::split_layout_config(stream, panel_window_height, false));
    std::unique_ptr<kd::test::frame_sender> sender;
    std::vector<road_step> steps;
    kd::test::panel_driver driver(steps);
    bool waiting = false, connected = false;
    int reconnects = 0;
    uint32_t dot = 0;
    std::vector<colour> picture;
    std::string error;
    const std::string connect = "\uf1e6 Connect";
    driver.click(connect, "card_input");
    if (publisher)
      steps.push_back({"bind", [&](main_view_app&) {
                         sender = std::make_unique<kd::test::frame_sender>(stream);
                         return true;
                       }});
    driver.forget();
    driver.shown("Waiting for signal", "card_input");
    driver.frames(3);
    steps.push_back({"amber", [&](main_view_app&) {
                       const auto rect = driver.finder().find("Waiting for signal", "card_input");
                       waiting = rect.has_value();
                       if (!rect) return true;
                       // The dot's centre, left of the text: radius 0.4 line heights, 10 points of gap.
                       const float line = rect->GetHeight();
                       const kd::test::window_pixels shot = kd::test::read_main_window();
                       const int x = static_cast<int>(rect->Min.x - 10.0f - 0.4f * line);
                       const int y = static_cast<int>(rect->Min.y + 0.5f * line - 2.0f);
                       if (!shot.rgb.empty()) dot = shot.at(x, y);
                       return true;
                     }});
    if (publisher) {
      steps.push_back({"publish", [&](main_view_app&) {
                         sender->stream({kd::test::card_frame(kavo::network::pixel_format::RGB8U, 4)});
                         return true;
                       }});
      steps.push_back(kd::test::when("the link up", [&](main_view_app& a) {
        return !kd::test::connect_again_when_closed(a, reconnects) && a.main_view().connection_state() == 2;
      }));
      driver.forget();
      driver.shown("Connected", "card_input");
      steps.push_back(kd::test::when("processed", [](main_view_app& a) { return a.main_view().processing.last_header.time >= 3; }));
      driver.frames(5);
      steps.push_back({"picture", [&](main_view_app& a) {
                         connected = a.main_view().connection_state() == 2;
                         picture = kd::test::processed_at(a.main_view(), kd::test::card_points());
                         kd::test::save_png(kd::test::read_main_window(), home.screenshot_path("panels_connected"));
                         sender->stream({});
                         return true;
                       }});
    } else {
      steps.push_back(kd::test::when("the watchdog", [&](main_view_app& a) {
        if (a.main_view().messages.error_messages.size() == 0) return false;
        error = a.main_view().messages.error_messages.gather().text.c_str();
        return true;
      }));
    }
    main_view_app app;
    EXPECT_EQ(kd::test::run_steps(app, steps, std::chrono::seconds(60)), "");
    if (reconnects != 0) std::cout << "[ link ] connected again " << reconnects << " times after the link closed\n";
    EXPECT_TRUE(waiting) << "\"Waiting for signal\" after Connect";
    EXPECT_LE(kd::test::channel_distance(dot, 0xe8be48), 24) << "amber dot, got " << std::hex << dot;
    if (publisher) {
      EXPECT_TRUE(connected);
      expect_near(picture, kd::test::values_of(kd::test::card_points()), 1e-3, "the picture");
    } else {
      EXPECT_NE(error.find("Could not connect to the KavoDisplay plugin."), std::string::npos) << error;
    }
  }
}

// A value typed into a slider (Ctrl+click, type, Return, as quickly as a person types, so that a key
// goes down and up between two frames) ends the edit: the shortcut keys work again at once, without a
// click elsewhere. R shows red, Tab hides the menu bar.
TEST(panel_settings, the_shortcut_keys_work_again_once_a_typed_slider_value_is_entered) {
  REQUIRE_PANEL_PREREQUISITES();
  kept_frame_run run("color_mode=0\n");
  bool editing_after = true;
  run.driver.shown("##gain");
  run.driver.type_into_slider("##gain", "1.5");
  run.check("the value is in", [&](main_view_app& a) {
    EXPECT_FLOAT_EQ(a.main_view().settings.gain, 1.5f);
    editing_after = ImGui::GetIO().WantTextInput;
  });
  run.driver.press_key("r");
  run.check("R shows red", [&](main_view_app& a) {
    EXPECT_EQ(a.main_view().settings.color_mode, 1);
    EXPECT_EQ(saved().color_mode, 1);
  });
  run.driver.press_key("Tab");
  run.check("Tab hides the menu bar", [&](main_view_app& a) { EXPECT_FALSE(a.main_view().ui.menu_visible); });
  run.run();
  EXPECT_FALSE(editing_after) << "the slider still holds the keyboard after Return";
  EXPECT_FLOAT_EQ(saved().gain, 1.5f);
}

}  // namespace
