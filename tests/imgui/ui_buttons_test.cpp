// Buttons, checkbox and radio buttons on the headless UI: sizes, identity, press rules, the held
// look, the checkbox's animation and its disabled block.
#include <gtest/gtest.h>

#include "system/imgui/ui_widgets.h"
#include "system/imgui/ui_widgets/ui_anim.h"
#include "system/imgui/ui_widgets/ui_draw.h"
#include "tests/imgui/ui_frames.h"

namespace kavo_ui_buttons_test {

using kavo::test::ui_frames;

// Drives buttons, a checkbox and radio buttons with a simulated mouse and checks what they return,
// what they store and which colours they draw. Most tests share one pattern: a body lambda submits
// the widget and records its rectangle or animation state, a first frame makes the rectangle
// known, and later frames replay the body with the mouse placed from it. Animation state is found
// by the widget's item ID, and drawing is checked by collecting the vertices of a given colour.
struct item_rect {
  ImVec2 min, max;
  ImVec2 centre() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
};
// Describes the item submitted last, so it has to be called right after the widget and before
// another item.
item_rect last_item() { return {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

TEST(ui_button, sizes_and_identity) {
  ui_frames ui;
  ui.frame([] {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 caption = ImGui::CalcTextSize("Play");
    ui::Button("Play");
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, caption.x + 2 * style.FramePadding.x);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, caption.y + 2 * style.FramePadding.y);
    const ImGuiID plain = ImGui::GetItemID();
    // A zero in the size means automatic on that axis: the width is fixed at 120 while the height
    // still comes from the caption and the padding.
    ui::Button("Play", ImVec2(120, 0));
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, 120.0f);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, caption.y + 2 * style.FramePadding.y);
    // ImGui hashes the whole label, including the part after ##, which gives this button its own
    // ID although it looks the same as the first.
    ui::Button("Play##2");
    EXPECT_NE(ImGui::GetItemID(), plain);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, caption.x + 2 * style.FramePadding.x) << "the suffix is not shown";
  });
}

TEST(ui_button, press_is_a_release_inside) {
  struct press_case {
    const char* name;
    bool release_inside;
    int expected_presses;
  };
  for (const press_case c : {press_case{"release inside", true, 1}, press_case{"release outside", false, 0}}) {
    SCOPED_TRACE(c.name);
    ui_frames ui;
    int presses = 0;
    item_rect rect;
    const auto body = [&] {
      // Presses are summed over all the frames, so a button that fired on the press as well, or
      // again after the release, would give 2 and not 1.
      presses += ui::Button("Go") ? 1 : 0;
      rect = last_item();
    };
    ui.frame(body);
    ui.move_mouse(rect.centre().x, rect.centre().y);
    ui.frame(body);
    ui.mouse_button(true);
    ui.frame(body);
    // The press began inside; leaving before the release has to cancel it. The point lies 50
    // pixels beyond the bottom right corner.
    if (!c.release_inside) ui.move_mouse(rect.max.x + 50, rect.max.y + 50);
    ui.frame(body);
    ui.mouse_button(false);
    ui.frame(body);
    ui.frame(body);
    EXPECT_EQ(presses, c.expected_presses);
  }
}

TEST(ui_button, held_button_casts_no_shadow) {
  ui_frames ui;
  item_rect rect;
  float active = 0;
  const auto body = [&] {
    ui::Button("Hold");
    rect = last_item();
    active = ui::detail::GetAnimState(ImGui::GetItemID()).active;
  };
  ImU32 shadow = 0;
  ui.frame([&] {
    body();
    shadow = ui::detail::ToU32(ui::Theme::Get().Shadow);
  });
  // The shadow must be there at rest, otherwise finding none while the button is held would prove
  // nothing.
  EXPECT_FALSE(ui.vertices_of_colour(shadow).empty());
  ui.move_mouse(rect.centre().x, rect.centre().y);
  ui.frame(body);
  ui.mouse_button(true);
  // The held look fades in over several frames, so the loop runs until it is at least half way,
  // with a limit of 10 frames.
  for (int i = 0; i < 10 && active < 0.5f; ++i) ui.frame(body);
  ASSERT_GE(active, 0.5f);
  EXPECT_TRUE(ui.vertices_of_colour(shadow).empty());
}

TEST(ui_checkbox, click_toggles_and_the_box_turns_in_38_frames) {
  ui_frames ui;
  bool value = false;
  int toggles = 0;
  float state = 0;
  item_rect rect;
  const auto body = [&] {
    toggles += ui::Checkbox("Loop", &value) ? 1 : 0;
    rect = last_item();
    state = ui::detail::GetAnimState(ImGui::GetItemID()).state;
  };
  ui.frame(body);
  ui.move_mouse(rect.min.x + 4, rect.min.y + 4);
  ui.frame(body);
  ui.mouse_button(true);
  ui.frame(body);
  ui.mouse_button(false);
  ui.frame(body);  // the click's frame: toggled here, frame 1 of the animation
  ASSERT_EQ(toggles, 1);
  ASSERT_TRUE(value);
  // The click's frame was frame 1, so this loop adds 36 frames and ends on frame 37. One more must
  // land on exactly 1.0, which is why the check is for equality and not for nearness.
  for (int frame = 2; frame <= 37; ++frame) ui.frame(body);
  EXPECT_LT(state, 1.0f) << "frame 37";
  ui.frame(body);
  EXPECT_EQ(state, 1.0f) << "frame 38";
  for (int i = 0; i < 5; ++i) ui.frame(body);
  EXPECT_EQ(state, 1.0f);
  EXPECT_EQ(toggles, 1);
}

TEST(ui_checkbox, disabled_ignores_the_click_but_shows_hover) {
  ui_frames ui;
  bool value = false;
  float hover = 0;
  item_rect rect;
  const auto body = [&] {
    ImGui::BeginDisabled();
    ui::Checkbox("Locked", &value);
    rect = last_item();
    // The state is read inside the disabled block. Hover has to rise there even though the click
    // leaves the value alone.
    hover = ui::detail::GetAnimState(ImGui::GetItemID()).hover;
    ImGui::EndDisabled();
  };
  ui.frame(body);
  ui.click(rect.min.x + 4, rect.min.y + 4, body);
  ui.frame(body);
  EXPECT_FALSE(value);
  EXPECT_GT(hover, 0.0f);
}

TEST(ui_checkbox, hidden_caption_draws_no_text) {
  ui_frames ui;
  // The box starts checked, so a mark drawn in the text colour would fail the test as well.
  bool value = true;
  ImU32 text = 0;
  ui.frame([&] {
    ui::Checkbox("##quiet", &value);
    text = ImGui::GetColorU32(ImGuiCol_Text);
  });
  EXPECT_TRUE(ui.vertices_of_colour(text).empty());
}

TEST(ui_radio, int_form_stores_its_value) {
  ui_frames ui;
  int choice = 0;
  int presses = 0;
  item_rect second;
  const auto body = [&] {
    presses += ui::RadioButton("First", &choice, 0) ? 1 : 0;
    // The values are 0 and 2, so a result of 2 shows that the given value is stored and not the
    // button's position, which would be 1.
    presses += ui::RadioButton("Second", &choice, 2) ? 1 : 0;
    second = last_item();
  };
  ui.frame(body);
  ui.click(second.min.x + 5, second.centre().y, body);
  EXPECT_EQ(choice, 2);
  EXPECT_EQ(presses, 1);
}

}  // namespace kavo_ui_buttons_test
