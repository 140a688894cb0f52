// The palette and style a UI context is given, and what each context keeps of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "system/imgui/imgui_font_setup.h"
#include "system/fonts/font_data.h"
#include "tests/imgui/ui_frames.h"
#include "tests/support/temp_dir.h"

namespace {

using kavo::test::ui_frames;

// The tolerance is just over half an 8-bit colour step (1/510 is about 0.00196), so a component
// that was rounded to 8 bits on its way still matches.
void expect_colour(const ImVec4& c, float r, float g, float b, float a, const char* name) {
  EXPECT_NEAR(c.x, r, 2e-3f) << name;
  EXPECT_NEAR(c.y, g, 2e-3f) << name;
  EXPECT_NEAR(c.z, b, 2e-3f) << name;
  EXPECT_NEAR(c.w, a, 2e-3f) << name;
}

TEST(ui_style, palette_with_and_without_black_background) {
  for (const bool black : {true, false}) {
    ImGui::imgui_extra_settings settings = kavo::test::plain_ui_settings();
    settings.black_background = black;
    // Each pass gets a fresh UI built from its own settings. Between the passes just the window
    // background and the empty docking space expect different values; PopupBg, for one, is black
    // in both.
    ui_frames ui(settings);
    const ImVec4* c = ImGui::GetStyle().Colors;
    const float window = black ? 0.0f : 0.051f;
    SCOPED_TRACE(black ? "black background" : "grey background");
    expect_colour(c[ImGuiCol_Text], 1, 1, 1, 1, "Text");
    expect_colour(c[ImGuiCol_TextDisabled], 0.34f, 0.34f, 0.34f, 1, "TextDisabled");
    expect_colour(c[ImGuiCol_WindowBg], window, window, window, 0.94f, "WindowBg");
    expect_colour(c[ImGuiCol_PopupBg], 0, 0, 0, 0.94f, "PopupBg");
    expect_colour(c[ImGuiCol_FrameBg], 0.2125f, 0.2125f, 0.2125f, 0.94f, "FrameBg");
    expect_colour(c[ImGuiCol_TitleBgActive], 0.153f, 0.153f, 0.153f, 1, "TitleBgActive");
    expect_colour(c[ImGuiCol_MenuBarBg], 0.119f, 0.119f, 0.119f, 1, "MenuBarBg");
    // The accent comes in two strengths: 0.323, 0.5865, 0.799 is 0.85 times the 0.38, 0.69, 0.94
    // used for hovered and active buttons. A change of the accent therefore touches both groups of
    // lines.
    expect_colour(c[ImGuiCol_CheckMark], 0.323f, 0.5865f, 0.799f, 1, "CheckMark");
    expect_colour(c[ImGuiCol_Button], 0.323f, 0.5865f, 0.799f, 0.40f, "Button");
    expect_colour(c[ImGuiCol_FrameBgHovered], 0.323f, 0.5865f, 0.799f, 0.40f, "FrameBgHovered");
    expect_colour(c[ImGuiCol_ButtonHovered], 0.38f, 0.69f, 0.94f, 1, "ButtonHovered");
    expect_colour(c[ImGuiCol_ButtonActive], 0.38f, 0.69f, 0.94f, 0.88f, "ButtonActive");
    expect_colour(c[ImGuiCol_TabActive], 0.62f, 0.62f, 0.62f, 0.50f, "TabActive");
    expect_colour(c[ImGuiCol_TabUnfocusedActive], 0.13f, 0.13f, 0.13f, 1, "TabUnfocusedActive");
    const float empty = black ? 0.0f : 0.3f;
    // This colour is kept outside the style's colour array, so it needs a check of its own.
    expect_colour(ImGui::g_docking_empty_bg, empty, empty, empty, 1, "empty space");
  }
}

TEST(ui_style, only_alpha_rounding_and_border_change_among_the_scalar_fields) {
  // CreateContext leaves an already current context in place, so the calls below reach the new one
  // only if no other context is current here.
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::StyleColorsDark();
  const ImGuiStyle before = ImGui::GetStyle();
  ImGui::InitExtraSettings(kavo::test::plain_ui_settings());
  ImGuiStyle after = ImGui::GetStyle();
  EXPECT_FLOAT_EQ(after.Alpha, 1.0f);
  EXPECT_FLOAT_EQ(after.FrameRounding, 3.0f);
  EXPECT_FLOAT_EQ(after.FrameBorderSize, 1.0f);
  // The three expected changes and the whole palette are put back to their old values, so the byte
  // comparison below fails on a change to any remaining field, including one added to ImGuiStyle
  // later.
  after.Alpha = before.Alpha;
  after.FrameRounding = before.FrameRounding;
  after.FrameBorderSize = before.FrameBorderSize;
  std::memcpy(after.Colors, before.Colors, sizeof after.Colors);
  EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0) << "another style field changed";
  ImGui::DestroyContext(context);
}

TEST(ui_style, two_contexts_keep_their_own_paths_and_faces_and_share_one_polish_range_list) {
  kavo::test::temp_dir dir;
  ImGuiContext* contexts[2] = {};
  const ImWchar* polish_ranges[2] = {};
  for (int i = 0; i < 2; ++i) {
    contexts[i] = ImGui::CreateContext();
    // Creating the second context does not make it current while the first one is, so it is
    // selected explicitly; otherwise both passes would set up the first context.
    ImGui::SetCurrentContext(contexts[i]);
    ImGui::imgui_extra_settings settings = kavo::test::plain_ui_settings();
    settings.ini_path = dir.file("layout" + std::to_string(i) + ".ini");
    settings.log_path = dir.file("ui" + std::to_string(i) + ".log");
    settings.polish_font_data = kavo::Helvetica_Regular_pl_ttf_data();
    settings.polish_font_size = static_cast<int>(kavo::Helvetica_Regular_pl_ttf_size());
    ImGui::InitExtraSettings(settings);
    for (const ImFontConfig& config : ImGui::GetIO().Fonts->ConfigData) {
      // The range list is matched by address, not by content, so equal lists in separate storage
      // would not count as shared.
      if (config.MergeMode && config.GlyphRanges == ImGui::polish_glyph_ranges()) polish_ranges[i] = config.GlyphRanges;
    }
  }
  // The checks wait until both contexts are set up, so a second setup that overwrote the first
  // one's paths or fonts would show. Dear ImGui stores only the pointers to the file names, and
  // each settings object is gone by now, so the names must live in storage that outlasts it.
  for (int i = 0; i < 2; ++i) {
    ImGui::SetCurrentContext(contexts[i]);
    EXPECT_EQ(std::string(ImGui::GetIO().IniFilename), dir.file("layout" + std::to_string(i) + ".ini"));
    EXPECT_EQ(std::string(ImGui::GetIO().LogFilename), dir.file("ui" + std::to_string(i) + ".log"));
    // Each registry entry is a face of the context's own atlas.
    EXPECT_TRUE(ImGui::GetIO().Fonts->Fonts.contains(ImGui::g_condensed_fonts.at(contexts[i])));
    EXPECT_TRUE(ImGui::GetIO().Fonts->Fonts.contains(ImGui::g_bold_fonts.at(contexts[i])));
  }
  // Without Polish font data there is no merged face to look for, and the range checks are
  // skipped.
  if (kavo::Helvetica_Regular_pl_ttf_data() != nullptr) {
    EXPECT_NE(polish_ranges[0], nullptr);
    EXPECT_EQ(polish_ranges[0], polish_ranges[1]) << "one range list for both contexts";
  }
  for (ImGuiContext* context : contexts) ImGui::DestroyContext(context);
}

TEST(ui_style, the_layout_is_saved_at_its_path_and_never_in_the_working_folder) {
  kavo::test::temp_dir work;
  kavo::test::temp_dir data;
  const std::filesystem::path previous = std::filesystem::current_path();
  // The process moves into an empty folder, so a layout written under a relative name would turn
  // up there. The working folder is shared by the whole process and has to be restored before the
  // test ends.
  std::filesystem::current_path(work.path());
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::imgui_extra_settings settings = kavo::test::plain_ui_settings();
  settings.ini_path = data.file("imgui.ini");
  ImGui::InitExtraSettings(settings);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(640, 480);
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // No renderer backend is attached, so asking for the pixels is what builds the font atlas that
  // NewFrame needs.
  io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
  // Dear ImGui loads its settings in the first NewFrame and saves them on shutdown only if they
  // were loaded, so without this frame no file would be written.
  ImGui::NewFrame();
  ImGui::Begin("a window with a layout");
  ImGui::End();
  ImGui::Render();
  ImGui::DestroyContext(context);  // saves the layout
  std::filesystem::current_path(previous);
  EXPECT_TRUE(std::filesystem::exists(data.file("imgui.ini")));
  EXPECT_FALSE(std::filesystem::exists(work.file("imgui.ini")));
}

}  // namespace
