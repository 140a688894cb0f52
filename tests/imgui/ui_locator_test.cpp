// The widget set's item locator: every labelled widget tells the hook where its clickable part lies,
// by window and label, and a click at the centre it reports works the widget, the entries of an open
// combo popup included. Without a hook nothing is told.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "system/imgui/ui_widgets.h"
#include "system/imgui/ui_widgets/ui_locator.h"
#include "system/imgui/ui_widgets/ui_measured_child.h"
#include "tests/imgui/ui_frames.h"
#include "tests/support/ui_item_finder.h"

namespace kavo_ui_locator_test {

using kavo::test::ui_frames;

struct widget_values {
  bool button = false, accent = false, checkbox = false, radio = false, header = false;
  int combo = 0, tab = 0, segment = 0, number = 0;
  float slider = 0.0f, low = 0.2f, high = 0.8f;
  bool combo_picked = false;
};

// One of each labelled widget, laid out down the window.
void draw_widgets(widget_values& v) {
  if (ui::Button("Push")) v.button = true;
  if (ui::AccentButton("Accent")) v.accent = true;
  ui::Checkbox("Check", &v.checkbox);
  if (ui::RadioButton("Radio", v.radio)) v.radio = true;
  ImGui::SetNextItemWidth(300.0f);
  ui::SliderFloat("##slider", &v.slider, 0.0f, 1.0f);
  ImGui::SetNextItemWidth(300.0f);
  ui::RangeSliderFloat("##range", &v.low, &v.high, 0.0f, 1.0f);
  static constexpr const char* entries[] = {"First", "Second", "Third"};
  ImGui::SetNextItemWidth(200.0f);
  if (ui::Combo("Route", &v.combo, entries, 3)) v.combo_picked = true;
  static constexpr const char* tabs[] = {"One", "Two", "Three"};
  ui::TabSwitch("##tabs", &v.tab, tabs, 3);
  static constexpr const char* segments[] = {"Left", "Right"};
  ui::SegmentedTabs("##segments", &v.segment, segments, 2);
  ImGui::SetNextItemWidth(200.0f);
  ui::InputInt("Number", &v.number);
  if (ui::CollapsingHeader("Section")) v.header = true;
}

TEST(ui_locator, each_labelled_widget_reports_where_a_click_works_it) {
  ui_frames ui;
  kavo::test::ui_item_finder finder;
  widget_values v;
  const auto body = [&] { draw_widgets(v); };
  ui.frame(body);
  ui.frame(body);
  for (const char* label : {"Push", "Accent", "Check", "Radio", "##slider", "##range", "Route", "One", "Two", "Three",
                            "Left", "Right", "Number", "Section"})
    EXPECT_TRUE(finder.find(label, "main")) << label;

  struct click_case {
    const char* label;
    std::function<bool()> worked;
  };
  const std::vector<click_case> clicks = {
      {"Push", [&] { return v.button; }},
      {"Accent", [&] { return v.accent; }},
      {"Check", [&] { return v.checkbox; }},
      {"Radio", [&] { return v.radio; }},
      {"Three", [&] { return v.tab == 2; }},
      {"Right", [&] { return v.segment == 1; }},
      {"Section", [&] { return v.header; }},
      // The slider's track: its middle is the middle of the range.
      {"##slider", [&] { return std::abs(v.slider - 0.5f) < 0.02f; }},
  };
  for (const click_case& c : clicks) {
    const auto centre = finder.centre(c.label, "main");
    ASSERT_TRUE(centre) << c.label;
    ui.click(static_cast<float>(centre->first), static_cast<float>(centre->second), body);
    ui.frame(body);
    EXPECT_TRUE(c.worked()) << c.label;
  }

  // The combo opens; its entries are told from the popup's window, and one of them is picked.
  const auto combo = finder.centre("Route", "main");
  ASSERT_TRUE(combo);
  ui.click(static_cast<float>(combo->first), static_cast<float>(combo->second), body);
  ui.frame(body);
  const auto entry = finder.centre("Third", "##Popup");
  ASSERT_TRUE(entry) << "the open popup's entries";
  ui.click(static_cast<float>(entry->first), static_cast<float>(entry->second), body);
  ui.frame(body);
  EXPECT_TRUE(v.combo_picked);
  EXPECT_EQ(v.combo, 2);
}

// A card as tall as its contents takes one frame to grow when a section opens: in that frame the
// section's first button shows a sliver above the card's old edge and the second none. The pointer
// moves and the button goes down within one frame, as on a machine whose frames are slow: the press
// must land on what the card showed.
TEST(ui_locator, a_card_growing_for_one_frame_tells_only_what_it_shows_and_a_press_there_works_it) {
  ui_frames ui;
  kavo::test::ui_item_finder finder;
  bool first = false, second = false;
  const auto body = [&] {
    if (ui::detail::BeginMeasuredChild("##card")) {
      if (ui::CollapsingHeader("Section")) {
        if (ui::Button("First")) first = true;
        if (ui::Button("Second")) second = true;
      }
    }
    ui::detail::EndMeasuredChild();
  };
  ui.frame(body);
  ui.frame(body);
  const auto header = finder.centre("Section", "##card");
  ASSERT_TRUE(header);
  ui.click(static_cast<float>(header->first), static_cast<float>(header->second), body);
  ASSERT_TRUE(finder.find("First", "##card")) << "the section opened";
  EXPECT_FALSE(finder.find("Second", "##card")) << "below the card's old edge, not shown";

  const std::pair<int, int> press = *finder.centre("First", "##card");
  ui.move_mouse(static_cast<float>(press.first), static_cast<float>(press.second));
  ui.mouse_button(true);
  ui.frame(body);
  ui.mouse_button(false);
  ui.frame(body);
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
}

TEST(ui_locator, without_a_hook_nothing_is_told) {
  ui_frames ui;
  widget_values v;
  std::vector<std::string> told;
  ui::set_item_locator([&](std::string_view, std::string_view label, const ImRect&) { told.emplace_back(label); });
  ui.frame([&] { draw_widgets(v); });
  EXPECT_FALSE(told.empty());
  told.clear();
  ui::set_item_locator({});
  ui.frame([&] { draw_widgets(v); });
  EXPECT_TRUE(told.empty());
}

}  // namespace kavo_ui_locator_test
