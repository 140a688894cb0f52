// Tab switches and the window title bar on the headless UI.
#include <gtest/gtest.h>

#include "system/imgui/ui_widgets.h"
#include "system/imgui/ui_widgets/ui_draw.h"
#include "tests/imgui/ui_frames.h"

namespace kavo_ui_tabs_test {

using kavo::test::ui_frames;

TEST(ui_tab_switch, one_tab_draws_nothing_and_a_click_selects) {
  ui_frames ui;
  int selected = 0;
  const char* one[] = {"Only"};
  // Starts as true so that the false checked below must come from the call.
  bool result = true;
  ui.frame([] {});
  // An empty frame gives the vertex count of the bare window, the baseline for showing that a
  // single tab adds nothing.
  const size_t window_alone = ui.vertices().size();
  ui.frame([&] { result = ui::TabSwitch("tabs", &selected, one, 1); });
  EXPECT_FALSE(result);
  EXPECT_EQ(ui.vertices().size(), window_alone) << "nothing drawn";

  const char* three[] = {"Input", "Display", "Output"};
  int clicks = 0;
  ImVec2 bar_min, bar_max;
  const auto body = [&] {
    // Counted over every frame a click takes, so a result that stayed true for more than one frame
    // would push the count too high.
    clicks += ui::TabSwitch("tabs", &selected, three, 3) ? 1 : 0;
    bar_min = ImGui::GetItemRectMin();
    bar_max = ImGui::GetItemRectMax();
  };
  ui.frame(body);
  const float second = bar_min.x + (bar_max.x - bar_min.x) / 2;  // the middle tab's centre
  const float y = (bar_min.y + bar_max.y) / 2;
  ui.click(second, y, body);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(clicks, 1);
  ui.click(second, y, body);
  EXPECT_EQ(selected, 1) << "the selected tab again";
  // The result reports a click on a tab, not a change of selection: the second click leaves the
  // index at 1 and still counts.
  EXPECT_EQ(clicks, 2);
}

struct titled_window {
  ui_frames ui;
  bool open = true;
  bool use_flag = true;
  bool result = false;
  ImVec2 window_pos;
  ui::WindowTitleBarLayout layout;
  void frame() {
    ui.frame(
        [&] {
          // Position and size apply on first use only; setting them every frame would undo the
          // drag.
          ImGui::SetNextWindowPos(ImVec2(100, 100), ImGuiCond_FirstUseEver);
          ImGui::SetNextWindowSize(ImVec2(300, 200), ImGuiCond_FirstUseEver);
          ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoTitleBar);
          // With use_flag off the title bar gets a null flag, the case of a window that cannot be
          // closed. The layout it fills in tells the tests where to press.
          result = ui::WindowTitleBar("Panel title", use_flag ? &open : nullptr, 0.0f, &layout);
          window_pos = ImGui::GetWindowPos();
          ImGui::End();
        },
        false);
  }
};

TEST(ui_title_bar, a_drag_moves_the_window_by_the_whole_travel) {
  titled_window w;
  w.frame();
  const ImVec2 start = w.window_pos;
  float x = w.layout.drag_min.x + 30;
  const float y = (w.layout.drag_min.y + w.layout.drag_max.y) / 2;
  w.ui.move_mouse(x, y);
  w.frame();
  w.ui.mouse_button(true);
  w.frame();
  // Three frames of 4 points: the drag threshold (6) is passed on the second.
  for (int i = 0; i < 3; ++i) {
    x += 4;
    w.ui.move_mouse(x, y);
    w.frame();
  }
  w.ui.mouse_button(false);
  w.frame();
  w.frame();
  // Three moves of 4 points make 12, so the 4 points travelled before the threshold was passed
  // count as well.
  EXPECT_FLOAT_EQ(w.window_pos.x - start.x, 12.0f);
  EXPECT_FLOAT_EQ(w.window_pos.y - start.y, 0.0f);
}

TEST(ui_title_bar, close_square_clears_the_flag_and_none_without_one) {
  titled_window without;
  without.use_flag = false;
  without.frame();
  ImU32 muted = 0;
  // The packed colour depends on the current style's alpha, so it is read inside a frame of this
  // window's UI.
  without.ui.frame([&] { muted = ui::detail::ToU32(ui::Theme::Get().TextMuted); }, false);
  // The frame that looked up the colour drew no panel, so the panel is drawn again before its
  // vertices are searched.
  without.frame();
  EXPECT_TRUE(without.result);
  EXPECT_TRUE(without.ui.vertices_of_colour(muted, "Panel").empty()) << "no close cross";

  titled_window w;
  w.frame();
  EXPECT_TRUE(w.result);
  // The close square lies between the right end of the drag area and the right end of the bar, so
  // the press aims near the middle of that gap.
  const float close_x = (w.layout.drag_max.x + w.layout.bar_max.x) / 2 + 2;
  const float close_y = (w.layout.bar_min.y + w.layout.bar_max.y) / 2;
  w.ui.move_mouse(close_x, close_y);
  w.frame();
  w.ui.mouse_button(true);
  w.frame();
  w.ui.mouse_button(false);
  w.frame();
  EXPECT_FALSE(w.result);
  EXPECT_FALSE(w.open);
}

}  // namespace kavo_ui_tabs_test
