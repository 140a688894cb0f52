// The number field, the file-name filter and the field style scopes on the headless UI.
#include <gtest/gtest.h>

#include <string>

#include "system/imgui/ui_widgets.h"
#include "tests/imgui/ui_frames.h"

namespace kavo_ui_fields_test {

using kavo::test::ui_frames;

// Types, clicks and holds keys on an integer field, and checks the file-name filter and the style
// scopes of input fields. The fixture submits one InputInt per frame and records where the field
// and its step buttons lie, so a frame must run before the first click or the points are still
// zero. Its click and key helpers give each press and each release a frame of its own. The value
// and the number of reported changes build up across frames and are compared after each group of
// inputs.
struct number_field {
  ui_frames ui;
  int value = 0;
  int changes = 0;
  ImVec2 field, minus, plus;
  void body() {
    ImGui::SetNextItemWidth(240);
    changes += ui::InputInt("Count", &value, 1, 10) ? 1 : 0;
  }
  // The field is the first item, the two step buttons follow on its row.
  void frame() {
    ui.frame([&] {
      const ImVec2 start = ImGui::GetCursorScreenPos();
      body();
      plus = kavo::test::last_item_centre();
      const float h = ImGui::GetFrameHeight();
      field = ImVec2(start.x + 100, start.y + h / 2);
      // From one button's centre to the next is one button width plus the gap, 28 + 3 = 31 pixels
      // before scaling, so the minus button is found by going left from the plus button.
      minus = ImVec2(plus.x - ImGui::Scaled(28.0f) - ImGui::Scaled(3.0f), plus.y);
    });
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // The point is passed by value because each frame run in here writes field, minus and plus
  // again.
  void click(ImVec2 at) {
    ui.move_mouse(at.x, at.y);
    frame();
    ui.mouse_button(true);
    frame();
    ui.mouse_button(false);
    frame();
  }
  void press_key(ImGuiKey key) {
    ui.key(key, true);
    frame();
    ui.key(key, false);
    frame();
  }
};

TEST(ui_number_field, typed_text_reads_as_an_int_or_changes_nothing) {
  number_field f;
  f.frame();
  f.click(f.field);
  f.ui.type("12a");  // after the "0" already there: "012", the letter refused
  f.frame();
  EXPECT_EQ(f.value, 12);
  EXPECT_EQ(f.changes, 1);
  // All selected and deleted: an empty text reads as no int.
  f.ui.ctrl(true);
  f.press_key(ImGuiKey_A);
  f.ui.ctrl(false);
  f.press_key(ImGuiKey_Backspace);
  // A text that is no int leaves the value alone and reports no change, so the count is still 1
  // after the emptied field and after the number that is too large.
  EXPECT_EQ(f.value, 12) << "an emptied field";
  f.ui.type("99999999999");  // beyond the int range
  f.frame();
  EXPECT_EQ(f.value, 12);
  EXPECT_EQ(f.changes, 1);
}

TEST(ui_number_field, step_buttons_add_steps_and_repeat) {
  number_field f;
  f.frame();
  f.click(f.plus);
  EXPECT_EQ(f.value, 1);
  f.click(f.minus);
  EXPECT_EQ(f.value, 0);
  f.ui.ctrl(true);
  f.click(f.plus);
  // Ctrl is released before the hold. With the fast step a single addition would give 20 and pass
  // the check below without any repeat.
  f.ui.ctrl(false);
  EXPECT_EQ(f.value, 10) << "Ctrl held: the fast step";
  f.ui.move_mouse(f.plus.x, f.plus.y);
  f.frame();
  f.ui.mouse_button(true);
  f.frames(60);  // one second held
  f.ui.mouse_button(false);
  f.frame();
  // The hold starts from 10, and one step would give 11. Passing 13 takes at least four steps from
  // one press.
  EXPECT_GT(f.value, 13) << "a held button repeats";
}

TEST(ui_file_name_filter, keeps_only_safe_characters) {
  struct filter_case {
    ImWchar c;
    bool kept;
  };
  std::vector<filter_case> cases;
  for (ImWchar c = '0'; c <= '9'; ++c) cases.push_back({c, true});
  for (ImWchar c = 'A'; c <= 'Z'; ++c) cases.push_back({c, true});
  for (ImWchar c = 'a'; c <= 'z'; ++c) cases.push_back({c, true});
  for (ImWchar c : {' ', '(', ')', '-', '.', '_'}) cases.push_back({c, true});
  for (ImWchar c : {'/', ':', '\\', '*', '?', '<', '>', '|', '\t'}) cases.push_back({c, false});
  // Letters outside ASCII are dropped too, not just the characters that separate paths.
  for (ImWchar c : {ImWchar{0xE9}, ImWchar{0x142}, ImWchar{0xFF0F}}) cases.push_back({c, false});  // é, ł, fullwidth solidus
  for (const filter_case& c : cases) {
    ImGuiInputTextCallbackData data{};
    data.EventFlag = ImGuiInputTextFlags_CallbackCharFilter;
    data.EventChar = c.c;
    // In ImGui's character filter a return of 0 keeps the character and any other value discards
    // it.
    EXPECT_EQ(ui::FileNameCharFilter(&data) == 0, c.kept) << "U+" << std::hex << static_cast<int>(c.c);
  }

  ui_frames ui;
  char name[128] = "";
  ImVec2 centre;
  const auto body = [&] {
    // ImGui calls the function for typed characters because of the CallbackCharFilter flag;
    // without it the text would go in unfiltered.
    ImGui::InputText("Name", name, sizeof name, ImGuiInputTextFlags_CallbackCharFilter, ui::FileNameCharFilter);
    centre = kavo::test::last_item_centre();
  };
  ui.frame(body);
  ui.click(centre.x, centre.y, body);
  ui.type("Report (2)/final:v-1.txt");
  ui.frame(body);
  // The slash and the colon are dropped one by one, and the text around them closes up.
  EXPECT_STREQ(name, "Report (2)finalv-1.txt");
}

TEST(ui_field_styles, scopes_leave_the_stacks_balanced_also_when_unwound) {
  ui_frames ui;
  ui.frame([] {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const int vars = g.StyleVarStack.Size;
    const int colours = g.ColorStack.Size;
    {
      ui::ScopedInputFieldStyle input;
      ui::detail::ScopedColorFieldStyle colour;
      // The counts are the sums over both scopes, so a style variable or colour added to either
      // one has to be added here as well.
      EXPECT_EQ(g.StyleVarStack.Size, vars + 8);
      EXPECT_EQ(g.ColorStack.Size, colours + 15);
    }
    EXPECT_EQ(g.StyleVarStack.Size, vars);
    EXPECT_EQ(g.ColorStack.Size, colours);
    try {
      ui::ScopedInputFieldStyle input;
      ui::detail::ScopedColorFieldStyle colour;
      // Unwinding destroys both scopes before the catch block is entered, so their pushes must be
      // undone by the destructors. The exception is caught inside the frame, which can then end
      // normally.
      throw std::runtime_error("a panel failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(g.StyleVarStack.Size, vars);
    EXPECT_EQ(g.ColorStack.Size, colours);
  });
}

}  // namespace kavo_ui_fields_test
