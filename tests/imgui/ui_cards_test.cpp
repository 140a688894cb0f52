// Cards, collapsing headers and separator text on the headless UI.
#include <gtest/gtest.h>

#include <cmath>

#include "system/imgui/ui_widgets.h"
#include "system/imgui/ui_widgets/ui_anim.h"
#include "system/imgui/ui_widgets/ui_draw.h"
#include "tests/imgui/ui_frames.h"

namespace kavo_ui_cards_test {

using kavo::test::ui_frames;

// Checks the layout and drawing of cards, collapsing headers and separator text by looking into
// ImGui's own state: the card's window, the style stacks, the animation value of a header and the
// vertices of a colour. Sizes depend on content measured in an earlier frame, so tests run a body
// more than once before they read a height. Expected numbers follow from the padding passed in and
// the UI scale, and from the step an animation takes per frame.
TEST(ui_card, takes_its_contents_height_with_scaled_padding) {
  ImGui::imgui_extra_settings settings = kavo::test::plain_ui_settings();
  settings.ui_scaling = 1.5f;
  ui_frames ui(settings);
  ImGuiWindow* card = nullptr;
  // The card is the window current between BeginCard and EndCard.
  ui.frame([&] {
    ui::BeginCard("settings", 10.0f, 8.0f);
    card = ImGui::GetCurrentWindow();
    ImGui::Dummy(ImVec2(100.0f, 40.0f));
    ui::EndCard();
  });
  // The card is fitted to its contents with the height measured in the previous frame, so a second
  // identical frame is needed before its size is read.
  ui.frame([&] {
    ui::BeginCard("settings", 10.0f, 8.0f);
    ImGui::Dummy(ImVec2(100.0f, 40.0f));
    ui::EndCard();
  });
  ASSERT_NE(card, nullptr);
  // Padding is scaled by 1.5: 10 becomes 15 and 8 becomes 12. The dummy item is not scaled, so the
  // height below is 40 plus 12 above and 12 beneath, 64 in all.
  EXPECT_FLOAT_EQ(card->WindowPadding.x, 15.0f);
  EXPECT_FLOAT_EQ(card->WindowPadding.y, 12.0f);
  EXPECT_FLOAT_EQ(card->WindowRounding, 9.0f);
  EXPECT_FLOAT_EQ(card->Size.y, 40.0f + 24.0f);
  EXPECT_FALSE(card->ScrollbarY);
}

TEST(ui_card, scrolled_out_card_restores_the_stacks_and_keeps_its_height) {
  ui_frames ui;
  ImGuiWindow* card = nullptr;
  bool scrolled_out = false;
  bool visible = true;
  const auto body = [&] {
    // An item 2000 pixels high pushes the card below the visible area, which makes BeginCard
    // return false.
    if (scrolled_out) ImGui::Dummy(ImVec2(10.0f, 2000.0f));
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const int vars = g.StyleVarStack.Size;
    const int colours = g.ColorStack.Size;
    visible = ui::BeginCard("far", 10.0f, 8.0f);
    card = ImGui::GetCurrentWindow();
    if (visible) ImGui::Dummy(ImVec2(100.0f, 40.0f));
    // EndCard is called whatever BeginCard returned; the stack sizes compared below have to match
    // in both cases.
    ui::EndCard();
    EXPECT_EQ(g.StyleVarStack.Size, vars);
    EXPECT_EQ(g.ColorStack.Size, colours);
  };
  ui.frame(body);
  ui.frame(body);
  const float height = card->Size.y;
  EXPECT_FLOAT_EQ(height, 40.0f + 16.0f);
  scrolled_out = true;
  ui.frame(body);
  ui.frame(body);
  EXPECT_FALSE(visible);
  scrolled_out = false;
  // One frame is run after the card comes back. A second could let a collapsed card grow again and
  // hide the fault this test looks for.
  ui.frame(body);
  EXPECT_FLOAT_EQ(card->Size.y, height) << "a clipped frame must not collapse the card";
}

TEST(ui_header, default_open_turns_its_arrow_and_a_click_closes_it) {
  ui_frames ui;
  bool open = false;
  float state = 0;
  ImVec2 centre;
  const auto body = [&] {
    open = ui::CollapsingHeader("Display", ImGuiTreeNodeFlags_DefaultOpen);
    state = ui::detail::GetAnimState(ImGui::GetItemID()).state;
    centre = kavo::test::last_item_centre();
  };
  ui.frame(body);
  EXPECT_TRUE(open) << "open on its first frame";
  // The arrow starts at 0 even though the header is open at once. One frame covers 1 - e^(-1/6) of
  // the way to 1, about 0.154.
  EXPECT_NEAR(state, 1.0f - std::exp(-1.0f / 6.0f), 1e-5f) << "the arrow starts pointing right";
  float last = state;
  for (int i = 0; i < 60; ++i) {
    ui.frame(body);
    EXPECT_GE(state, last);
    last = state;
  }
  // At the same share per frame, 61 frames would still leave the value about 0.00004 short, so
  // reaching exactly 1.0 takes a final snap to the target.
  EXPECT_EQ(state, 1.0f) << "pointing down: the arrow's angle is state x pi/2";
  ui.click(centre.x, centre.y, body);
  EXPECT_FALSE(open);
}

TEST(ui_header, stock_header_does_not_show_through_a_faded_block) {
  ui_frames ui;
  ImU32 stock[3] = {};
  const auto body = [&] {
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.5f);
    ui::CollapsingHeader("Faded");
    // GetColorU32 multiplies in the style's alpha, so the colours are read before the pop. After
    // it they would be the full-strength ones, and a faded stock header would go unnoticed.
    stock[0] = ImGui::GetColorU32(ImGuiCol_Header);
    stock[1] = ImGui::GetColorU32(ImGuiCol_HeaderHovered);
    stock[2] = ImGui::GetColorU32(ImGuiCol_Text);
    ImGui::PopStyleVar();
  };
  ui.frame(body);
  ui.frame(body);
  for (ImU32 colour : stock) EXPECT_TRUE(ui.vertices_of_colour(colour).empty()) << std::hex << colour;
}

TEST(ui_separator_text, line_stops_short_of_its_end) {
  struct line_case {
    float fraction;
    bool line;
  };
  for (const line_case c : {line_case{0.0f, false}, line_case{1.0f, true}}) {
    SCOPED_TRACE(c.fraction);
    ui_frames ui;
    ImU32 colour = 0;
    float right = 0;
    ui.frame([&] {
      // The right edge is taken before the call, because the cursor moves on once the text is
      // submitted.
      right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
      ui::SeparatorText("Levels", c.fraction);
      colour = ui::detail::ToU32(ui::Theme::Get().Separator);
    });
    const auto line = ui.vertices_of_colour(colour);
    EXPECT_EQ(!line.empty(), c.line);
    float max_x = 0;
    for (const auto& v : line) max_x = std::max(max_x, v.vertex.pos.x);
    // With a fraction of 0 there are no vertices and max_x stays 0, so the end of the line is
    // checked just for the case that draws one.
    if (c.line) {
      EXPECT_NEAR(max_x, right - 40.0f, 1.0f);  // anti-aliasing widens the line by under a pixel
    }
  }
}

}  // namespace kavo_ui_cards_test
