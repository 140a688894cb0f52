// The start-up record the display application hands the shell, seen through a run that only records it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "KavoDisplay/app_linux.h"
#include "KavoDisplay/main_entry.h"
#include "KavoDisplayCommon/config/config_utils.h"
#include "KavoDisplayCommon/translations/translations.h"
#include "tests/kd_config/config_home.h"

namespace {

struct recorded_start {
  kavo::app_settings settings;
  std::string title, log_path, imgui_ini_path, imgui_log_path, cjk_glyph_text;
};

std::optional<recorded_start> start_with(kd::a& app) {
  std::optional<recorded_start> seen;
  const int result = kd::main_entry(app, [&](kavo::app&, const kavo::app_settings& s) {
    seen = recorded_start{s, s.title, s.log_path, s.imgui_ini_path, s.imgui_log_path, s.cjk_glyph_text};
  });
  EXPECT_EQ(result, 0);
  return seen;
}

class startup_record : public kd::test::config_home {};

TEST_F(startup_record, comes_from_the_settings_file) {
  kd::OfxConfig config;
  config.window_w = 1600;
  config.window_h = 900;
  config.window_x = 500;  // a stored position is not used at start
  config.window_y = 300;
  config.debug_log = true;
  config.fullscreen = true;
  kd::ConfigUtils::save_kavo_display_ofx_config(config);

  kd::a_linux app;
  const auto start = start_with(app);
  ASSERT_TRUE(start);
  const kavo::app_settings& s = start->settings;
  EXPECT_EQ(start->title, "Kavo Display 2.0.35");
  EXPECT_EQ(s.x, 20);
  EXPECT_EQ(s.y, 70);
  EXPECT_EQ(s.width, 1600);
  EXPECT_EQ(s.height, 900);
  EXPECT_EQ(s.log_level, 1);
  EXPECT_TRUE(s.fullscreen);
  EXPECT_EQ(s.preferred_fps, 60);
  EXPECT_FALSE(s.modal);
  // The platform's changes.
  EXPECT_TRUE(s.edr);
  EXPECT_FALSE(s.secondary_window);
  EXPECT_EQ(start->log_path, folder() + "/kavo_display.log");
}

TEST_F(startup_record, every_file_is_in_the_data_folder_and_the_log_level_follows_debug_log) {
  kd::a_linux app;
  const auto start = start_with(app);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->settings.log_level, 0);
  EXPECT_EQ(start->settings.width, 1280);
  EXPECT_EQ(start->settings.height, 800);
  EXPECT_EQ(start->log_path, folder() + "/kavo_display.log");
  // The UI files are computed once per process, so they lie in the data folder of the first start.
  EXPECT_TRUE(start->imgui_ini_path.ends_with("/KavoDisplay/imgui.ini")) << start->imgui_ini_path;
  EXPECT_TRUE(start->imgui_log_path.ends_with("/KavoDisplay/imgui.log")) << start->imgui_log_path;
}

TEST_F(startup_record, font_flags_follow_the_language) {
  // The CJK font holds the Chinese catalogue's glyphs ("英文" is its word for English); other languages
  // hand it nothing.
  struct language_case {
    const char* language;
    bool polish_font;
    bool cjk_font;
    bool glyphs_of_the_chinese_catalogue;
  };
  const language_case cases[] = {{"", false, false, false},
                                 {"pl_PL.UTF-8", true, false, false},
                                 {"zh_hk.UTF-8", false, true, true},
                                 // The catalogue these select loads too, so its faces come with it.
                                 {"zh_HK", false, true, true},
                                 {"pl_PL", true, false, false},
                                 {"de_DE.UTF-8", false, false, false}};
  for (const language_case& c : cases) {
    SCOPED_TRACE(c.language);
    kd::OfxConfig config;
    config.language = c.language;
    kd::ConfigUtils::save_kavo_display_ofx_config(config);
    kd::a_linux app;
    const auto start = start_with(app);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->settings.polish_font, c.polish_font);
    EXPECT_EQ(start->settings.cjk_font, c.cjk_font);
    EXPECT_EQ(start->cjk_glyph_text.find("英文") != std::string::npos, c.glyphs_of_the_chinese_catalogue)
        << start->cjk_glyph_text.size() << " bytes";
  }
}

// The catalogues' folder itself, so that a locale's catalogue is looked for, and named in the log, in
// its own folder.
TEST(catalogue_folder, is_the_locale_folder_of_the_resources) {
  kd::a_linux app;
  const std::string folder = app.get_lng_path();
  EXPECT_TRUE(folder.ends_with("/share/kavodisplay/locale")) << folder;
  EXPECT_EQ(kd::catalogue_file(folder, "zh_hk.UTF-8", kd::translation_domain),
            folder + "/zh_HK/LC_MESSAGES/KavoDisplaytrans.mo");
  EXPECT_TRUE(std::filesystem::is_regular_file(kd::catalogue_file(folder, "zh_hk.UTF-8", kd::translation_domain)));
}

}  // namespace
