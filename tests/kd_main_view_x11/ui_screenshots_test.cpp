// The application's screens at 1280 x 720 and 1920 x 1080 in English, Polish and Chinese, on a system
// with no locale but C.UTF-8: the split layout before and while a publisher sends the card, the
// full-window preview, the About and the Advanced window; and, with the built-in test pattern as the
// source and NDI on, the Output and Audio cards with their "Advanced" sections open, the Advanced
// window and the Tester window. Each is written as a PNG beside the build's other screenshots for a
// person to look at and checked not to be blank: text drawn inside every panel, the card's colours in
// the preview while receiving, the left pane at 57 % of the width, at 1280 x 720 no card whose items
// reach past its right edge, and the Advanced and Tester windows whole inside the main window.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <locale>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "KavoDisplayCommon/translations/translations.h"
#include "network/wire/image_header.h"
#include "platform/ndi/ndi_status.h"
#include "tests/kd_main_view_x11/card_readback.h"
#include "tests/kd_main_view_x11/frame_sender.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/kd_main_view_x11/ui_screens.h"
#include "tests/support/frame_socket.h"
#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_item_finder.h"

namespace {

using kd::test::main_view_app;
using kd::test::road_step;

struct screen_case {
  int width, height;
  const char* language;  // file names
  const char* locale;    // the `language` setting
};

constexpr screen_case screen_cases[] = {
    {1280, 720, "english", ""},   {1280, 720, "polish", "pl_PL.UTF-8"},   {1280, 720, "chinese", "zh_hk.UTF-8"},
    {1920, 1080, "english", ""}, {1920, 1080, "polish", "pl_PL.UTF-8"}, {1920, 1080, "chinese", "zh_hk.UTF-8"},
};

std::string screen_case_name(const testing::TestParamInfo<screen_case>& info) {
  return std::string(info.param.language) + "_" + std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

// The panels of the split layout, each a window of its own.
constexpr const char* ui_split_panels[] = {"##kd_pipeline", "##kd_preview", "##kd_status", "##card_input",
                                        "##card_output", "##card_audio", "##card_display"};
constexpr const char* screen_cards[] = {"##card_input", "##card_output", "##card_audio", "##card_display"};

struct ui_screen {
  std::string stage;
  kd::test::window_pixels shot;
  std::map<std::string, kd::test::ui_window_extent> windows;  // by the name asked for
  kd::test::text_colours colours;
};

// Frames after a change before a screen is taken: the menu bar's work area and the cards' measured
// heights settle over the next frames.
constexpr int screen_settle_frames = 20;

// A step that waits `screen_settle_frames` frames, then reads the window and the rectangles of the
// windows `names` gives. The names are read when the step runs: a window titled by a translated text
// has its name only once the run has set its language. They are the keys of `windows`.
road_step take_screen_of(const std::string& stage, std::function<std::vector<std::string>()> names,
                         std::vector<ui_screen>& screens) {
  auto first = std::make_shared<int>(-1);
  return {"screen " + stage, [=, &screens](main_view_app& a) {
            if (*first < 0) *first = a.draws;
            if (a.draws - *first < screen_settle_frames) return false;
            ui_screen s{stage, kd::test::read_main_window(), {}, kd::test::current_text_colours()};
            for (const std::string& name : names()) {
              if (auto window = kd::test::ui_window_named(name)) s.windows[name] = *window;
            }
            screens.push_back(std::move(s));
            return true;
          }};
}

road_step take_screen(const std::string& stage, std::vector<std::string> names, std::vector<ui_screen>& screens) {
  return take_screen_of(stage, [names] { return names; }, screens);
}

// Turns the mouse wheel over the pane `pane` to its end when it holds more than it shows; false when
// it shows everything or is not drawn.
bool scroll_pane_to_end(const std::string& pane) {
  const auto window = kd::test::ui_window_named(pane);
  if (!window || kd::test::ui_window_scroll_room(pane) <= 0.0f) return false;
  const ImVec2 centre = window->rect.GetCenter();
  kd::test::scroll_main_window(static_cast<int>(centre.x), static_cast<int>(centre.y), 40);
  return true;
}

// A step that, when the pane `pane` holds more than it shows, turns the mouse wheel over it to its end
// and takes the screen `stage` as take_screen does; nothing when the pane shows everything.
road_step take_screen_scrolled(const std::string& pane, const std::string& stage, std::vector<std::string> names,
                               std::vector<ui_screen>& screens) {
  road_step screen = take_screen(stage, std::move(names), screens);
  auto scrolled_at = std::make_shared<int>(-1);
  return {"screen " + stage, [=](main_view_app& a) {
            if (*scrolled_at < 0) {
              if (!scroll_pane_to_end(pane)) return true;
              *scrolled_at = a.draws;
              return false;
            }
            // The pointer leaves once the pane has taken the turns, a few frames on.
            if (a.draws - *scrolled_at < 5) return false;
            if (a.draws - *scrolled_at == 5) kd::test::rest_pointer_in_corner();
            return screen.done(a);
          }};
}

// A step that clicks the item labelled `label` once it is shown (in the first window whose name
// contains `window`, any when empty). The label is read when the step runs: texts are translated only
// once the run has set its language. When the item lies below what the pane `pane` shows, the wheel
// first turns the pane to its end, as a user scrolls to reach it, and the click waits a few frames for
// the pane to take the turns.
road_step click_label(const kavo::test::ui_item_finder& finder, std::function<std::string()> label,
                      std::string window = {}, std::string pane = {}) {
  auto scrolled_at = std::make_shared<int>(-1);
  return {"click", [&finder, label, window, pane, scrolled_at](main_view_app& a) {
            if (*scrolled_at >= 0 && a.draws - *scrolled_at < 5) return false;
            if (const auto at = finder.centre(label(), window)) {
              kd::test::click_main_window(at->first, at->second);
              return true;
            }
            if (*scrolled_at < 0 && !pane.empty() && scroll_pane_to_end(pane)) *scrolled_at = a.draws;
            return false;
          }};
}

// A step that opens the section headed `header` of the card `card` (a window that takes the height
// of its items): the header is clicked, again every `screen_settle_frames` frames, until the card has
// grown by a row. A click while the layout still moves can miss; the section's own items may lie
// below the pane's visible part, where they are not drawn.
road_step open_section(const kavo::test::ui_item_finder& finder, const std::string& card,
                       std::function<std::string()> header) {
  auto last_click = std::make_shared<int>(-screen_settle_frames);
  auto closed_height = std::make_shared<float>(-1.0f);
  return {"open " + card + " " + header(), [=, &finder](main_view_app& a) {
            const auto window = kd::test::ui_window_named(card);
            if (!window) return false;
            const float height = window->rect.GetHeight();
            if (*closed_height >= 0.0f && height > *closed_height + ImGui::GetFrameHeight()) return true;
            const auto at = finder.centre(header(), card);
            if (at && a.draws - *last_click >= screen_settle_frames) {
              if (*closed_height < 0.0f) *closed_height = height;
              kd::test::click_main_window(at->first, at->second);
              *last_click = a.draws;
            }
            return false;
          }};
}

std::vector<std::string> split_names() {
  std::vector<std::string> names(std::begin(ui_split_panels), std::end(ui_split_panels));
  names.insert(names.end(), {"##KDMainLayout", "##kd_left"});
  return names;
}

const ui_screen* find_screen(const std::vector<ui_screen>& screens, const std::string& stage) {
  for (const ui_screen& s : screens)
    if (s.stage == stage) return &s;
  return nullptr;
}

// Every screen taken and of the case's window size, saved as ui_<language>_<width>x<height>_<stage>
// for a person to look at.
void expect_and_save_screens(const std::vector<ui_screen>& screens, const screen_case& c,
                             const kd::test::temporary_home& home) {
  for (const ui_screen& s : screens) {
    SCOPED_TRACE(s.stage);
    ASSERT_FALSE(s.shot.rgb.empty());
    EXPECT_EQ(s.shot.width, c.width);
    EXPECT_EQ(s.shot.height, c.height);
    const std::string name = "ui_" + std::string(c.language) + "_" + std::to_string(c.width) + "x" +
                             std::to_string(c.height) + "_" + s.stage;
    EXPECT_TRUE(kd::test::save_png(s.shot, home.screenshot_path(name))) << name;
  }
}

void expect_text_in(const ui_screen& s, const std::string& name, int least = 15) {
  const auto window = s.windows.find(name);
  ASSERT_NE(window, s.windows.end()) << name << " not drawn";
  EXPECT_GE(kd::test::text_pixels(s.shot, window->second.rect, s.colours), least) << name << ": no text drawn";
}

// The card's colours, each over an area of the rectangle (a patch is many pixels wide at any fit).
void expect_card_colours(const ui_screen& s, const ImRect& rect) {
  for (const kd::test::card_point& p : kd::test::card_points()) {
    const uint32_t rgb = kd::test::rgb_code(p.value());
    EXPECT_GE(kd::test::pixels_near(s.shot, rect, rgb, 8), 40) << "the card's colour " << std::hex << rgb << " in " << s.stage;
  }
}

// An item that reaches past a card's right edge is cut off there: the card's items extend wider than
// what it shows (Dear ImGui's content extent covers every item, text, frame and label alike).
void expect_nothing_clipped(const ui_screen& s) {
  for (const char* card : screen_cards) {
    const auto window = s.windows.find(card);
    ASSERT_NE(window, s.windows.end()) << card;
    const kd::test::ui_window_extent& w = window->second;
    EXPECT_LE(w.content_width, w.visible_width + 1.0f) << card << " in " << s.stage << ": its items reach "
                                                        << w.content_width << " px of " << w.visible_width;
  }
}

// The text as the running UI shows it (its catalogue is the global locale's once the run started).
std::string shown_text(const char* english) { return kd::locale_pgettext(nullptr, english); }

class ui_screenshots : public testing::TestWithParam<screen_case> {
 protected:
  void TearDown() override { std::locale::global(std::locale::classic()); }
};

TEST_P(ui_screenshots, each_screen_in_each_language_is_drawn_whole) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const screen_case c = GetParam();
  // Room for the window at the shell's start position (20, 70).
  kd::test::sized_x_server server(c.width + 80, c.height + 120);
  KAVO_REQUIRE_PREREQUISITE(server.running(), "an X server of " + std::to_string(c.width + 80) + "x" +
                                                  std::to_string(c.height + 120) + " (" + server.failure() + ")",
                            "scripts/setup.sh installs xvfb");
  kd::test::fresh_system_locale locale;
  const std::string stream = kavo::test::unique_name("kd_screens");
  kd::test::temporary_home home("window_w=" + std::to_string(c.width) + "\nwindow_h=" + std::to_string(c.height) +
                                "\nview_mode=0\nautoconnect2=false\nconnect_id=" + stream + "\nlanguage=" + c.locale + "\n");
  kd::test::frame_sender sender(stream);
  kavo::test::ui_item_finder finder;
  std::vector<ui_screen> screens;
  main_view_app app;
  app.lng_path = std::string(KAVO_SHARE_DIR) + "/locale";

  const std::vector<std::string> panels = split_names();
  std::vector<road_step> steps = {
      take_screen("split_idle", panels, screens),
      kd::test::when("the Connect button drawn",
                     [&](main_view_app&) {
                       return finder.centre(std::string("\uf1e6 ") + shown_text("Connect")).has_value();
                     },
                     [&](main_view_app&) {
                       const auto at = finder.centre(std::string("\uf1e6 ") + shown_text("Connect"));
                       sender.stream({kd::test::card_frame(kavo::network::pixel_format::RGB8U, 4)});
                       kd::test::click_main_window(at->first, at->second);
                     }),
      kd::test::when("receiving", [](main_view_app& a) { return a.main_view().connection_state() == 2; }),
      // The sections closed at start hold the longest texts: open, as a user looking for them would.
      // The first card's first: in a small window the last card's lies below what the pane shows.
      click_label(finder, [] { return std::string("\uf1e0 ") + shown_text("Texture sharing"); }),
      kd::test::pause_for(std::chrono::milliseconds(200)),
      click_label(finder, [] { return shown_text("Color management"); }, {}, "##kd_right"),
      take_screen("split_receiving", panels, screens),
      kd::test::when("full-window preview", [](main_view_app&) { return true; },
                     [](main_view_app& a) { a.main_view().toggle_fullscreen_preview(); }),
      take_screen("preview", {}, screens),
      kd::test::when("About", [](main_view_app&) { return true; },
                     [](main_view_app& a) {
                       a.main_view().toggle_fullscreen_preview();
                       a.main_view().ui.about_open = true;
                     }),
      // The About window's title is translated: looked up once the application has set up its language.
      take_screen_of("about", [] { return std::vector<std::string>{shown_text("Kavo Display | About")}; }, screens),
      kd::test::when("Advanced", [](main_view_app&) { return true; },
                     [](main_view_app& a) {
                       a.main_view().ui.about_open = false;
                       a.main_view().ui.advanced_open = true;
                     }),
      take_screen("advanced", {"\uf013 "}, screens),
  };
  EXPECT_EQ(kd::test::run_steps(app, std::move(steps), std::chrono::seconds(90)), "");

  ASSERT_NO_FATAL_FAILURE(expect_and_save_screens(screens, c, home));
  for (const char* stage : {"split_idle", "split_receiving"}) {
    SCOPED_TRACE(stage);
    const ui_screen* s = find_screen(screens, stage);
    ASSERT_NE(s, nullptr);
    for (const char* panel : ui_split_panels) expect_text_in(*s, panel);
    const auto layout = s->windows.find("##KDMainLayout");
    const auto left = s->windows.find("##kd_left");
    ASSERT_TRUE(layout != s->windows.end() && left != s->windows.end());
    EXPECT_NEAR(left->second.rect.GetWidth() / layout->second.visible_width, 0.57, 0.005);
    if (c.width == 1280) expect_nothing_clipped(*s);
  }
  if (const ui_screen* s = find_screen(screens, "split_receiving")) {
    const auto preview = s->windows.find("##kd_preview");
    if (preview != s->windows.end()) expect_card_colours(*s, preview->second.rect);
  }
  if (const ui_screen* s = find_screen(screens, "preview")) {
    expect_card_colours(*s, ImRect(0.0f, 0.0f, static_cast<float>(s->shot.width), static_cast<float>(s->shot.height)));
  }
  // The About window's lines; the Advanced window's title (its body is drawn by the advanced panel).
  for (const auto& [stage, window, least] : {std::tuple{"about", shown_text("Kavo Display | About"), 100},
                                             std::tuple{"advanced", std::string("\uf013 "), 15}}) {
    const ui_screen* s = find_screen(screens, stage);
    ASSERT_NE(s, nullptr) << stage;
    expect_text_in(*s, window, least);
  }
}

// KAVO_NDI_BACKEND=recorder for the test's scope: NDI starts, so the Output and Audio cards draw their
// controls enabled, as they are once a source is connected.
class recorder_ndi_backend {
 public:
  recorder_ndi_backend() {
    if (const char* before = std::getenv("KAVO_NDI_BACKEND")) saved_ = before;
    setenv("KAVO_NDI_BACKEND", "recorder", 1);
  }
  ~recorder_ndi_backend() {
    if (saved_) setenv("KAVO_NDI_BACKEND", saved_->c_str(), 1);
    else unsetenv("KAVO_NDI_BACKEND");
  }
  recorder_ndi_backend(const recorder_ndi_backend&) = delete;
  recorder_ndi_backend& operator=(const recorder_ndi_backend&) = delete;

 private:
  std::optional<std::string> saved_;
};

// A window the user cannot see whole: cut by the main window's edges.
void expect_on_screen(const ui_screen& s, const std::string& name) {
  const auto window = s.windows.find(name);
  ASSERT_NE(window, s.windows.end()) << name << " not drawn in " << s.stage;
  const ImRect& r = window->second.rect;
  EXPECT_TRUE(r.Min.x >= 0.0f && r.Min.y >= 0.0f && r.Max.x <= static_cast<float>(s.shot.width) &&
              r.Max.y <= static_cast<float>(s.shot.height))
      << name << " in " << s.stage << " reaches (" << r.Min.x << ", " << r.Min.y << ")-(" << r.Max.x << ", " << r.Max.y
      << ") of a " << s.shot.width << " x " << s.shot.height << " window";
}

// The second half of the UI with the built-in test pattern as the source, started from the Tester
// window and connected with the Input card's "Connect": the Output and Audio cards with their
// "Advanced" sections open, the Advanced window and the Tester window. The tester publishes on the
// fixed stream, so these take the frame socket's lock.
class ui_tester_screenshots : public testing::TestWithParam<screen_case> {
 protected:
  void TearDown() override { std::locale::global(std::locale::classic()); }
};

TEST_P(ui_tester_screenshots, the_output_audio_advanced_and_tester_screens_are_drawn_whole) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  KAVO_REQUIRE_FREE_FRAME_SOCKET();
  const screen_case c = GetParam();
  const recorder_ndi_backend backend;
  ASSERT_EQ(kavo::platform::ndi::current_status().backend, kavo::platform::ndi::backend::recorder)
      << "the NDI backend was chosen before this test set its environment: run the case in a process of its own";
  kd::test::sized_x_server server(c.width + 80, c.height + 120);
  KAVO_REQUIRE_PREREQUISITE(server.running(), "an X server of " + std::to_string(c.width + 80) + "x" +
                                                  std::to_string(c.height + 120) + " (" + server.failure() + ")",
                            "scripts/setup.sh installs xvfb");
  kd::test::fresh_system_locale locale;
  // The frame-rate override on: its rate row shows under the Output card's "Advanced" too.
  kd::test::temporary_home home("window_w=" + std::to_string(c.width) + "\nwindow_h=" + std::to_string(c.height) +
                                "\nview_mode=0\nautoconnect2=false\nconnect_id=kavo_display\nshow_tester=true"
                                "\nfps_override=true\nlanguage=" + c.locale + "\n");
  kavo::test::ui_item_finder finder;
  std::vector<ui_screen> screens;
  main_view_app app;
  app.lng_path = std::string(KAVO_SHARE_DIR) + "/locale";

  const auto tester_title = [] { return shown_text("Kavo Display | Tester"); };
  const std::vector<std::string> panels = split_names();
  std::vector<road_step> steps = {
      kd::test::when("the Tester window", [](main_view_app&) { return true; },
                     [](main_view_app& a) { a.main_view().ui.tester_open = true; }),
      // A window that sizes itself to its items is first laid out unseen: "Start" is clicked again
      // until the source runs.
      {"the tester started from its window", [&, last_click = std::make_shared<int>(-1000)](main_view_app& a) {
         if (a.main_view().tester.running.load()) return true;
         const auto at = finder.centre("Start", tester_title());
         if (at && a.draws - *last_click >= screen_settle_frames) {
           kd::test::click_main_window(at->first, at->second);
           *last_click = a.draws;
         }
         return false;
       }},
      click_label(finder, [] { return std::string("\uf1e6 ") + shown_text("Connect"); }),
      kd::test::when("receiving", [](main_view_app& a) {
        return a.main_view().connection_state() == 2 && a.main_view().ndi.ndi_ready.load();
      }),
      // The Tester window floats over the cards: closed meanwhile (the source goes on).
      kd::test::when("the Tester closed", [](main_view_app&) { return true; },
                     [](main_view_app& a) { a.main_view().ui.tester_open = false; }),
      open_section(finder, "##card_output", [] { return shown_text("Advanced"); }),
      open_section(finder, "##card_audio", [] { return shown_text("Advanced"); }),
      kd::test::when("the pointer at rest", [](main_view_app&) { return true; },
                     [](main_view_app&) { kd::test::rest_pointer_in_corner(); }),
      take_screen("cards_advanced", panels, screens),
      // Where the window is too low for both sections, the rest of the Audio card.
      take_screen_scrolled("##kd_right", "cards_advanced_end", panels, screens),
      kd::test::when("Advanced", [](main_view_app&) { return true; },
                     [](main_view_app& a) { a.main_view().ui.advanced_open = true; }),
      take_screen("advanced_window", {"\uf013 "}, screens),
      kd::test::when("Tester", [](main_view_app&) { return true; },
                     [](main_view_app& a) {
                       a.main_view().ui.advanced_open = false;
                       a.main_view().ui.tester_open = true;
                     }),
      take_screen_of("tester", [&] { return std::vector<std::string>{tester_title()}; }, screens),
  };
  EXPECT_EQ(kd::test::run_steps(app, std::move(steps), std::chrono::seconds(90)), "");

  ASSERT_NO_FATAL_FAILURE(expect_and_save_screens(screens, c, home));
  // The open sections add their rows to the cards' own (the Display card may be scrolled out of sight).
  if (const ui_screen* s = find_screen(screens, "cards_advanced")) {
    for (const char* panel : {"##kd_pipeline", "##kd_preview", "##kd_status", "##card_input"}) expect_text_in(*s, panel);
    for (const char* card : {"##card_output", "##card_audio"}) expect_text_in(*s, card, 400);
    if (c.width == 1280) expect_nothing_clipped(*s);
  } else {
    ADD_FAILURE() << "no screen of the cards";
  }
  if (const ui_screen* s = find_screen(screens, "cards_advanced_end")) expect_text_in(*s, "##card_audio", 400);
  const std::string tester = shown_text("Kavo Display | Tester");
  const std::pair<std::string, std::string> windows[] = {{"advanced_window", "\uf013 "}, {"tester", tester}};
  for (const auto& [stage, window] : windows) {
    const ui_screen* s = find_screen(screens, stage);
    ASSERT_NE(s, nullptr) << stage;
    expect_text_in(*s, window, 400);
    expect_on_screen(*s, window);
  }
}

INSTANTIATE_TEST_SUITE_P(sizes_and_languages, ui_screenshots,
                         testing::ValuesIn(screen_cases), screen_case_name);
INSTANTIATE_TEST_SUITE_P(sizes_and_languages, ui_tester_screenshots,
                         testing::ValuesIn(screen_cases), screen_case_name);

}  // namespace
