// The UI in each language of the language menu, started as a user's next start after choosing it
// (the `language` setting) on a system with no locale but C.UTF-8: known labels are found translated
// where the widgets drew them, every character of them has a glyph of its own in the atlas the running
// UI baked (none drawn as the fallback), and the screenshot shows text inside each label's rectangle.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/kd_main_view_x11/ui_screens.h"
#include "tests/support/prerequisite.h"
#include "tests/support/ui_faces.h"
#include "tests/support/ui_item_finder.h"

namespace {

using kd::test::main_view_app;

struct language_case {
  const char* name;
  const char* locale;
  std::vector<std::string> labels;  // as the widgets are given them, icon first
  bool cjk = false;                  // drawn with the CJK face
};

std::string language_case_name(const testing::TestParamInfo<language_case>& info) { return info.param.name; }

// Characters of `text` without a glyph of their own in `font` ("U+XXXX ..."), or "".
std::string glyphs_missing(const ImFont* font, const std::string& text) {
  std::string missing;
  for (const char* c = text.c_str(); *c != '\0';) {
    unsigned int code = 0;
    c += ImTextCharFromUtf8(&code, c, nullptr);
    if (font->FindGlyphNoFallback(static_cast<ImWchar>(code)) == nullptr) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X ", code);
      missing += name;
    }
  }
  return missing;
}

class ui_languages : public testing::TestWithParam<language_case> {
 protected:
  void TearDown() override { std::locale::global(std::locale::classic()); }
};

TEST_P(ui_languages, known_labels_are_translated_and_drawn_with_real_glyphs) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const language_case& c = GetParam();
  KAVO_REQUIRE_UI_FACES(c.cjk);
  kd::test::fresh_system_locale locale;
  kd::test::temporary_home home(std::string("window_w=1000\nwindow_h=640\nview_mode=0\nautoconnect2=false\nlanguage=") +
                                c.locale + "\n");
  kavo::test::ui_item_finder finder;
  main_view_app app;
  app.lng_path = std::string(KAVO_SHARE_DIR) + "/locale";
  std::vector<std::optional<ImRect>> found(c.labels.size());
  std::vector<std::string> missing_glyphs(c.labels.size());
  kd::test::window_pixels shot;
  const std::string stopped = kd::test::run_steps(
      app, {kd::test::when("every label drawn",
                           [&](main_view_app& a) {
                             if (a.draws < 20) return false;
                             for (const std::string& label : c.labels)
                               if (!finder.find(label)) return false;
                             return true;
                           }),
            kd::test::pause_for(std::chrono::milliseconds(300)),
            kd::test::when("read", [](main_view_app&) { return true; },
                           [&](main_view_app&) {
                             for (size_t i = 0; i < c.labels.size(); ++i) {
                               found[i] = finder.find(c.labels[i]);
                               missing_glyphs[i] = glyphs_missing(ImGui::GetFont(), c.labels[i]);
                             }
                             shot = kd::test::read_main_window();
                           })},
      std::chrono::seconds(30));
  EXPECT_EQ(stopped, "");
  kd::test::save_png(shot, home.screenshot_path(std::string("ui_language_") + c.name));
  for (size_t i = 0; i < c.labels.size(); ++i) {
    SCOPED_TRACE(c.labels[i]);
    ASSERT_TRUE(found[i].has_value()) << "no item labelled so";
    EXPECT_EQ(missing_glyphs[i], "") << "drawn with the fallback glyph";
    EXPECT_GE(kd::test::ink_pixels(shot, *found[i]), 10) << "no text drawn in its rectangle";
  }
}

INSTANTIATE_TEST_SUITE_P(
    languages, ui_languages,
    testing::Values(language_case{"english", "", {"\uf1e6 Connect", "\uf065 Fullscreen", "\uf1e0 Texture sharing"}},
                    language_case{"polish", "pl_PL.UTF-8", {"\uf1e6 Połącz", "\uf065 Pełny ekran", "\uf1e0 Współdzielenie tekstur"}},
                    language_case{"chinese", "zh_hk.UTF-8", {"\uf1e6 連線", "\uf065 全螢幕", "\uf1e0 紋理共享"}, true}),
    language_case_name);

}  // namespace
