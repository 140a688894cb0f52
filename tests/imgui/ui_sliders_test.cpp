// Sliders on the headless UI: a drag across the track, the bubble's life, the Ctrl-click text entry
// with and without clamping, and the default formats.
#include <gtest/gtest.h>

#include <vector>

#include "system/imgui/ui_widgets.h"
#include "system/imgui/ui_widgets/ui_anim.h"
#include "tests/imgui/ui_frames.h"

namespace kavo_ui_sliders_test {

using kavo::test::ui_frames;

// The tests find the bubble by looking for this exact packed colour among the frame's vertices, so
// it has to match the fill the widget draws.
constexpr ImU32 bubble_fill = IM_COL32(20, 22, 26, 245);

// The item rectangle belongs to the last submitted item, so each body stores it here right after
// the slider call. The pointer positions of later frames are worked out from it, which is why
// every test runs one frame before it moves the mouse.
struct slider_row {
  ImVec2 min, max;
};

TEST(ui_slider, drag_across_the_track_reports_each_change) {
  ui_frames ui;
  int value = 0;
  bool changed = false;
  slider_row row;
  const auto body = [&] {
    changed = ui::SliderInt("##steps", &value, 0, 3);
    row = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
  };
  ui.frame(body);
  const float y = (row.min.y + row.max.y) / 2;
  ui.move_mouse(row.min.x + 1, y);
  ui.frame(body);
  ui.mouse_button(true);
  std::vector<int> seen;
  int previous = value;
  // The press is first seen in the loop's opening frame, one point inside the left edge. Steps of
  // 8 points pass through each of the values 1, 2 and 3, and running up to 10 points past the
  // right edge makes sure the last one is reached.
  for (float x = row.min.x + 1; x <= row.max.x + 10; x += 8.0f) {
    ui.move_mouse(x, y);
    ui.frame(body);
    EXPECT_EQ(changed, value != previous) << "at x " << x;
    if (value != previous) seen.push_back(value);
    previous = value;
    EXPECT_FALSE(ui.vertices_of_colour(bubble_fill).empty()) << "the bubble shows while dragging";
  }
  EXPECT_EQ(value, 3);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  ui.mouse_button(false);
  ui.frame(body);
  EXPECT_FALSE(changed);
  EXPECT_TRUE(ui.vertices_of_colour(bubble_fill).empty()) << "gone on the release frame";
}

TEST(ui_slider, ctrl_click_types_a_value) {
  struct entry_case {
    const char* name;
    ImGuiSliderFlags flags;
    int expected;
  };
  // The same typed 5 lies outside the range 0 to 3: with AlwaysClamp it becomes 3, without a flag
  // it stays 5.
  const entry_case cases[] = {
      {"clamped", ImGuiSliderFlags_AlwaysClamp, 3},
      {"as typed", ImGuiSliderFlags_None, 5},
  };
  for (const entry_case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_frames ui;
    int value = 1;
    slider_row row;
    const auto body = [&] {
      ui::SliderInt("Level", &value, 0, 3, nullptr, c.flags);
      row = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    };
    ui.frame(body);
    ui.ctrl(true);
    // Close to the right end, where an ordinary press would pull the value away from 1, so an
    // unchanged value shows that the click did not drag.
    ui.click(row.max.x - 20, (row.min.y + row.max.y) / 2, body);
    ui.ctrl(false);
    EXPECT_EQ(value, 1) << "a Ctrl-click does not drag";
    ui.type("5");
    // The text gets a frame of its own before Enter goes down, so the field holds the 5 when the
    // key ends the entry.
    ui.frame(body);
    ui.key(ImGuiKey_Enter, true);
    ui.frame(body);
    ui.key(ImGuiKey_Enter, false);
    ui.frame(body);
    EXPECT_EQ(value, c.expected);
    EXPECT_EQ(ui.active_id(), 0u) << "Enter ends the entry";
  }
}

TEST(ui_slider, no_input_starts_no_text_entry) {
  ui_frames ui;
  float value = 0.25f;
  slider_row row;
  ImGuiID id = 0;
  const auto body = [&] {
    ui::SliderFloat("Gain", &value, 0.0f, 1.0f, nullptr, ImGuiSliderFlags_NoInput);
    row = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    id = ImGui::GetItemID();
  };
  ui.frame(body);
  ui.ctrl(true);
  ui.move_mouse(row.max.x - 20, (row.min.y + row.max.y) / 2);
  ui.frame(body);
  ui.mouse_button(true);
  ui.frame(body);
  ui.frame(body);
  EXPECT_EQ(ui.active_id(), id);
  // Dear ImGui's temporary text field takes over the slider's own id, so the active id looks the
  // same in both modes. TempInputId is what tells a drag from a text entry.
  EXPECT_NE(ImGui::GetCurrentContext()->TempInputId, id);
  EXPECT_GT(value, 0.5f) << "the press dragged instead";
}

// The bubble's width is the printed value's plus its padding of 5 on each side.
float bubble_width(const ui_frames& ui) {
  // The bounds start inverted: if no bubble vertex is found, the width comes out hugely negative
  // and the comparison fails.
  float lo = 1e9f;
  float hi = -1e9f;
  for (const auto& v : ui.vertices_of_colour(bubble_fill)) {
    lo = std::min(lo, v.vertex.pos.x);
    hi = std::max(hi, v.vertex.pos.x);
  }
  return hi - lo;
}

TEST(ui_slider, null_format_prints_the_type_default) {
  struct format_case {
    const char* name;
    bool is_float;
    const char* shown;
  };
  for (const format_case c : {format_case{"float", true, "0.500"}, format_case{"int", false, "7"}}) {
    SCOPED_TRACE(c.name);
    ui_frames ui;
    // With anti-aliasing, Dear ImGui moves a fill's full-colour vertices inwards and adds a
    // transparent fringe round them, so the width measured by colour would miss the 0.01
    // tolerance.
    ImGui::GetStyle().AntiAliasedFill = false;
    ImGui::GetStyle().AntiAliasedLines = false;
    float f = 0.5f;
    int i = 7;
    slider_row row;
    const auto body = [&] {
      if (c.is_float)
        ui::SliderFloat("##f", &f, 0.0f, 1.0f, nullptr);
      else
        ui::SliderInt("##i", &i, 0, 9, nullptr);
      row = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    };
    ui.frame(body);
    // Any value in these ranges prints as many digits as the text shown (digits share one width).
    const float x = (row.min.x + row.max.x) / 2;
    ui.move_mouse(x, (row.min.y + row.max.y) / 2);
    ui.frame(body);
    ui.mouse_button(true);
    ui.frame(body);
    ui.frame(body);
    float expected = 0;
    // The text is measured inside a frame, where the current font is set, and with the button
    // still held so that the same frame also draws the bubble.
    ui.frame([&] {
      body();
      expected = ImGui::CalcTextSize(c.shown).x + 10.0f;
    });
    EXPECT_NEAR(bubble_width(ui), expected, 0.01f);
    ui.mouse_button(false);
    ui.frame(body);
  }
}

}  // namespace kavo_ui_sliders_test
