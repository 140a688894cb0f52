// Every character the display application's UI draws is in the font atlas of every face it draws with,
// in each language as the application sets its faces up: the icons, the typographic marks and
// letters of the English texts, every translation of the language's catalogue, and whatever else the
// UI's string literals hold. A character missing from a face shows as Dear ImGui's fallback box.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "system/fonts/catalogue_text.h"
#include "system/fonts/font_data.h"
#include "system/imgui/imgui_font_setup.h"
#include "tests/imgui/ui_frames.h"
#include "tests/kd_translations/compiled_catalogue.h"
#include "tests/kd_translations/source_texts.h"
#include "tests/support/prerequisite.h"
#include "tests/support/ui_faces.h"

namespace {

// The icons the panels, menus and windows put before their words (also found in the literals below,
// but named here so that a change of how the code writes them cannot drop one from the check).
constexpr char32_t ui_icons[] = {0xF001, 0xF002, 0xF012, 0xF013, 0xF028, 0xF065, 0xF108, 0xF1DE,
                                 0xF1E0, 0xF1E6, 0xF1F9, 0xF249, 0xF309, 0xF30B, 0xF381, 0xF57D};

struct language_faces {
  const char* name;
  const char* catalogue;  // "" for English
  bool polish_face;
  bool cjk_face;
};
constexpr language_faces languages[] = {
    {"English", "", false, false},
    {"Polish", "pl_PL", true, false},
    {"Chinese", "zh_HK", false, true},
};

// The faces as the application's UI set-up gives them for the language (kavo::ui::create_window_ui).
ImGui::imgui_extra_settings settings_for(const language_faces& language) {
  ImGui::imgui_extra_settings settings = kavo::test::plain_ui_settings();
  if (language.polish_face) {
    settings.polish_font_data = kavo::Helvetica_Regular_pl_ttf_data();
    settings.polish_font_size = static_cast<int>(kavo::Helvetica_Regular_pl_ttf_size());
  }
  if (language.cjk_face) {
    const size_t size = kavo::font_data_arial_unicode::get_size();
    auto* buffer = static_cast<unsigned char*>(IM_ALLOC(size));
    if (kavo::font_data_arial_unicode::get_data(buffer)) {
      settings.cjk_font_data = buffer;  // the atlas frees it
      settings.cjk_font_size = static_cast<int>(size);
    } else {
      IM_FREE(buffer);
    }
    settings.cjk_glyph_text = kavo::fonts::catalogue_text(kd::test::built_catalogue_path(language.catalogue));
  }
  return settings;
}

std::string code_name(char32_t code) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
  return name;
}

// Character to where it is used, for the texts that must draw: a text's first use names it.
using needed_characters = std::map<char32_t, std::string>;

void add_text(needed_characters& needed, const std::string& text, const std::string& where) {
  for (const char* c = text.c_str(); *c != '\0';) {
    unsigned int code = 0;
    c += ImTextCharFromUtf8(&code, c, nullptr);
    if (code >= 0x20) needed.emplace(static_cast<char32_t>(code), where + ": \"" + text + "\"");
  }
}

TEST(ui_glyphs, every_character_of_the_ui_is_in_every_face_of_each_language) {
  KAVO_REQUIRE_UI_FACES(true);
  needed_characters shared;
  for (const char32_t icon : ui_icons) shared.emplace(icon, "an icon of the UI");
  std::vector<std::string> drawing_sources;
  for (const std::string& file : kd::test::application_sources()) {
    for (const char* folder : {"KavoDisplayCommon/main_view/", "KavoDisplayCommon/audio/", "KavoDisplayCommon/tester/"})
      if (file.rfind(folder, 0) == 0) drawing_sources.push_back(file);
  }
  for (const kd::test::literal_character& c : kd::test::non_ascii_literal_characters(drawing_sources))
    shared.emplace(c.code, c.where);
  for (char32_t code = 0x20; code < 0x7F; ++code) shared.emplace(code, "ASCII");
  // The English texts are the catalogues' keys.
  for (const char* catalogue : {"pl_PL", "zh_HK"}) {
    const auto entries = kd::test::read_compiled_catalogue(kd::test::built_catalogue_path(catalogue));
    ASSERT_FALSE(entries.empty()) << kd::test::built_catalogue_path(catalogue);
    for (const auto& [key, translation] : entries) add_text(shared, key, "an English text");
  }

  for (const language_faces& language : languages) {
    SCOPED_TRACE(language.name);
    needed_characters needed = shared;
    if (language.catalogue[0] != '\0') {
      for (const auto& [key, translation] : kd::test::read_compiled_catalogue(kd::test::built_catalogue_path(language.catalogue)))
        add_text(needed, translation, std::string(language.catalogue) + " of \"" + key + "\"");
    }
    kavo::test::ui_frames ui(settings_for(language));
    const ImVector<ImGui::ui_font_variant>& variants = ImGui::ui_font_variants();
    ASSERT_FALSE(variants.empty());
    for (const ImGui::ui_font_variant& variant : variants) {
      std::string missing;
      for (const auto& [code, where] : needed) {
        if (variant.font->FindGlyphNoFallback(static_cast<ImWchar>(code)) == nullptr) missing += "\n  " + code_name(code) + " in " + where;
      }
      EXPECT_TRUE(missing.empty()) << "the face of family " << static_cast<int>(variant.family) << " at " << variant.size
                                   << " px lacks:" << missing;
    }
  }
}

}  // namespace
