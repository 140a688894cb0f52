// The faces a UI context is given: sizes by scale, icons and Polish letters in every face the UI draws
// with, the CJK glyphs of a catalogue within the atlas limit, and a start without any font file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "system/fonts/catalogue_text.h"
#include "system/fonts/font_data.h"
#include "system/fonts/font_files.h"
#include "system/imgui/imgui_font_setup.h"
#include "tests/imgui/ui_frames.h"
#include "tests/support/log_capture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/ui_faces.h"
#include "tests/support/temp_dir.h"

namespace {

using kavo::test::ui_frames;

// Lies in Unicode's Private Use Area, where a text face has no standard character, so finding it
// shows that the icon source was merged into a face.
constexpr ImWchar gear_icon = 0xF013;

ImGui::imgui_extra_settings polish_settings(float scale) {
  ImGui::imgui_extra_settings settings = kavo::test::plain_ui_settings();
  settings.ui_scaling = scale;
  settings.polish_font_data = kavo::Helvetica_Regular_pl_ttf_data();
  settings.polish_font_size = static_cast<int>(kavo::Helvetica_Regular_pl_ttf_size());
  return settings;
}

// The size of the icon source merged into `font`.
float icon_source_size(const ImFont* font) {
  // ImGui keeps one config per font source, and DstFont names the face a merged source went into.
  // Null GlyphRanges stands for the default ranges, so it is checked before the first range start
  // is read; 0xF000 there marks the icons.
  for (const ImFontConfig& config : ImGui::GetIO().Fonts->ConfigData) {
    if (config.DstFont == font && config.MergeMode && config.GlyphRanges != nullptr && config.GlyphRanges[0] == 0xF000) {
      return config.SizePixels;
    }
  }
  // No icon source gives zero, which matches none of the expected sizes, so the caller's check
  // fails.
  return 0.0f;
}

// ImTextCharFromUtf8 returns the bytes it consumed, which moves the pointer on by two for "ą". The
// lookup must be the one without fallback: FindGlyph would return the replacement glyph and hide a
// missing letter. An empty string passes.
bool has_all(const ImFont* font, const char* utf8) {
  for (const char* c = utf8; *c != '\0';) {
    unsigned int code = 0;
    c += ImTextCharFromUtf8(&code, c, nullptr);
    if (font->FindGlyphNoFallback(static_cast<ImWchar>(code)) == nullptr) return false;
  }
  return true;
}

class ui_fonts_by_scale : public testing::TestWithParam<float> {};

TEST_P(ui_fonts_by_scale, faces_sizes_icons_and_polish_letters_in_every_face) {
  KAVO_REQUIRE_UI_FACES(false);
  const float s = GetParam();
  ui_frames ui(polish_settings(s));
  ImGuiIO& io = ImGui::GetIO();
  ImGuiContext* context = ui.context();
  const ImFont* regular = io.FontDefault;
  const ImFont* condensed = ImGui::g_condensed_fonts.at(context);
  const ImFont* bold = ImGui::g_bold_fonts.at(context);
  EXPECT_FLOAT_EQ(regular->FontSize, 14.0f * s);
  EXPECT_FLOAT_EQ(condensed->FontSize, 14.0f * s);
  EXPECT_FLOAT_EQ(bold->FontSize, 14.0f * s);
  // Icons are 1.125 times the 14-pixel text in the regular and bold faces and 0.9 times in the
  // condensed one. At scale 1.5 the text is 21 pixels and the icons are 23.625 and 18.9.
  EXPECT_NEAR(icon_source_size(regular), 15.75f * s, 1e-3f);
  EXPECT_NEAR(icon_source_size(condensed), 12.6f * s, 1e-3f);
  EXPECT_NEAR(icon_source_size(bold), 15.75f * s, 1e-3f);
  for (const ImFont* font : {regular, condensed, bold}) {
    EXPECT_NE(font->FindGlyphNoFallback(gear_icon), nullptr) << "icon in the face of size " << font->FontSize;
    EXPECT_TRUE(has_all(font, "ąęłńśźżĄĘŁŃŚŹŻóÓćĆ")) << "Polish letters in the face of size " << font->FontSize;
  }
  // Every variant the UI pushes holds them too, not only the three faces at base size.
  for (const ImGui::ui_font_variant& v : ImGui::ui_font_variants()) {
    EXPECT_NE(v.font->FindGlyphNoFallback(gear_icon), nullptr) << "variant of size " << v.size;
    EXPECT_TRUE(has_all(v.font, "ąęłńśźż")) << "variant of size " << v.size;
  }
}

INSTANTIATE_TEST_SUITE_P(scales, ui_fonts_by_scale, testing::Values(1.0f, 1.5f, 2.0f));

// A gettext catalogue of the given translations (little-endian, no hash table).
void write_catalogue(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  // The header is seven 32-bit words, hence 28 bytes, and each table takes 8 bytes per entry. With
  // 30 entries the originals start at 28, the translations at 268 and the strings at 508.
  const uint32_t n = static_cast<uint32_t>(entries.size());
  const uint32_t originals = 28;
  const uint32_t translations = originals + 8 * n;
  uint32_t data = translations + 8 * n;
  std::vector<uint32_t> header = {0x950412deu, 0, n, originals, translations, 0, data};
  std::vector<uint32_t> tables;
  std::string strings;
  // The first pass fills the originals' table and the second the translations', so the two lie
  // back to back as the offsets above assume. Each row is a length without the terminating zero
  // and an offset taken before the text is appended: a first "text 0" is 6 at 508, and the next
  // string starts at 515.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& [original, translation] : entries) {
      const std::string& text = pass == 0 ? original : translation;
      tables.push_back(static_cast<uint32_t>(text.size()));
      tables.push_back(data + static_cast<uint32_t>(strings.size()));
      strings += text;
      strings += '\0';
    }
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size() * 4));
  out.write(reinterpret_cast<const char*>(tables.data()), static_cast<std::streamsize>(tables.size() * 4));
  out.write(strings.data(), static_cast<std::streamsize>(strings.size()));
}

// Writes the three-byte form only, so the code must lie between 0x800 and 0xFFFF. 0x4E00 becomes
// E4 B8 80.
std::string utf8(uint32_t code) {
  std::string out;
  out += static_cast<char>(0xE0 | (code >> 12));
  out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (code & 0x3F));
  return out;
}

TEST(ui_fonts, catalogue_glyphs_of_the_cjk_face_fit_the_atlas_and_reach_every_face) {
  KAVO_REQUIRE_UI_FACES(true);
  // 300 ideographs in 30 translations, spread over the block the way a real catalogue's are.
  std::vector<std::pair<std::string, std::string>> entries;
  std::string all;
  for (int t = 0; t < 30; ++t) {
    std::string translation;
    // The index runs from 0 to 299 and the step of 53 keeps the codes distinct, the last being
    // 0x8BE7.
    for (int i = 0; i < 10; ++i) translation += utf8(0x4E00 + static_cast<uint32_t>((t * 10 + i) * 53));
    all += translation;
    entries.emplace_back("text " + std::to_string(t), translation);
  }
  kavo::test::temp_dir dir;
  write_catalogue(dir.file("zh.mo"), entries);
  const std::string text = kavo::fonts::catalogue_text(dir.file("zh.mo"));
  // The translations must come back in table order with no originals or separators between them.
  // The glyph choice below rests on this text, so a mismatch ends the test here.
  ASSERT_EQ(text, all);

  ImGui::imgui_extra_settings settings = polish_settings(1.0f);
  const size_t size = kavo::font_data_arial_unicode::get_size();
  // An ImGui atlas frees the font data it owns through ImGui's allocator, so the buffer comes from
  // IM_ALLOC and not from new.
  auto* cjk = static_cast<unsigned char*>(IM_ALLOC(size));
  ASSERT_TRUE(kavo::font_data_arial_unicode::get_data(cjk));
  settings.cjk_font_data = cjk;
  settings.cjk_font_size = static_cast<int>(size);
  settings.cjk_glyph_text = text;
  ui_frames ui(settings);
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  EXPECT_LE(atlas.TexHeight, 4096);
  EXPECT_LE(atlas.TexWidth, 4096);
  // The first and the last ideograph of the catalogue, to catch a glyph list cut short at either
  // end.
  const std::string sample = utf8(0x4E00) + utf8(0x4E00 + 53 * 299);
  for (const ImGui::ui_font_variant& v : ImGui::ui_font_variants()) {
    EXPECT_TRUE(has_all(v.font, sample.c_str())) << "CJK glyphs in the variant of size " << v.size;
  }
}

TEST(ui_fonts, malformed_catalogues_give_what_they_hold_without_reading_past_the_file) {
  kavo::test::temp_dir dir;
  // The third file's bytes contain zeros, so the string is built with an explicit length of 20.
  // With 8 more bytes it is exactly one header long, and its table offset of 28 is already the end
  // of the file.
  const struct {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"empty", "", ""},
      {"not a catalogue", std::string(40, 'x'), ""},
      // Header claims 1000 entries with the table at the end of the file.
      {"table past the end", std::string("\xde\x12\x04\x95\0\0\0\0\xe8\x03\0\0\x1c\0\0\0\x1c\0\0\0", 20) + std::string(8, '\0'), ""},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file(c.name);
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the catalogue is read.
    std::ofstream(path, std::ios::binary) << c.bytes;
    EXPECT_EQ(kavo::fonts::catalogue_text(path), c.text) << c.name;
  }
  EXPECT_EQ(kavo::fonts::catalogue_text(dir.file("absent.mo")), "");
}

TEST(ui_fonts, without_font_files_each_gives_its_error_and_the_ui_starts_with_the_built_in_face) {
  kavo::test::temp_dir empty;
  // The search folders outlive this test's objects, so the last line puts the defaults back for
  // the tests that run after it.
  kavo::fonts::set_font_search_folders({empty.path()});
  kavo::test::log_capture log;
  testing::internal::CaptureStderr();
  {
    ImGui::imgui_extra_settings settings = kavo::test::plain_ui_settings();
    settings.polish_font_data = kavo::Helvetica_Regular_pl_ttf_data();
    settings.polish_font_size = static_cast<int>(kavo::Helvetica_Regular_pl_ttf_size());
    // A missing file shows as size zero. The settings carry no CJK data, so the test asks for that
    // face directly here.
    EXPECT_EQ(kavo::font_data_arial_unicode::get_size(), 0u);
    ui_frames ui(settings);
    ui.frame([] { ImGui::Text("no faces installed"); ImGui::Button("still a button"); });
    const ImFont* regular = ImGui::GetIO().FontDefault;
    ASSERT_NE(regular, nullptr);
    EXPECT_FLOAT_EQ(regular->FontSize, 14.0f);
    EXPECT_EQ(regular->FindGlyphNoFallback(gear_icon), nullptr);
    EXPECT_NE(regular->FindGlyphNoFallback('A'), nullptr);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  for (const char* file : {"LiberationSans-Regular.ttf", "LiberationSansNarrow-Regular.ttf", "LiberationSans-Bold.ttf",
                           "fa-solid-900.ttf", "wqy-microhei.ttc"}) {
    // Exactly one line per file, although several faces and sizes are built.
    EXPECT_EQ(log.count(std::string("fonts: ") + file + " not found"), 1u) << file << "\n" << log.text();
    EXPECT_NE(err.find(std::string("fonts: ") + file + " not found"), std::string::npos) << file;
  }
  EXPECT_TRUE(log.contains("fonts-liberation"));
  EXPECT_TRUE(log.contains("scripts/setup.sh"));
  kavo::fonts::set_font_search_folders(kavo::fonts::default_font_search_folders());
}

}  // namespace
