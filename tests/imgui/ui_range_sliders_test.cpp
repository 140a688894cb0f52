// Range, split-range and gradient sliders on the headless UI: which grab a press takes, the grabs'
// bounds, rounding and the logarithmic mapping, the one-call dim mode, and other widgets' active ids.
#include <gtest/gtest.h>

#include <cmath>

#include "system/imgui/ui_widgets.h"
#include "tests/imgui/ui_frames.h"

namespace kavo_ui_range_sliders_test {

using kavo::test::ui_frames;

// A slider row without a label column: the grab travel starts a grab radius inside the track, which is
// inset from the row by the frame padding.
struct travel {
  float start = 0, length = 0, y = 0;
  float at(float t) const { return start + t * length; }
};
travel travel_of_last_item() {
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const float pad = ImGui::GetStyle().FramePadding.x;
  const float gr = ImGui::Scaled(ui::Theme::Get().SliderGrabRadius);
  travel out;
  out.start = min.x + pad + gr;
  out.length = (max.x - pad - gr) - out.start;
  out.y = (min.y + max.y) / 2;
  return out;
}

template <typename Body>
void drag(ui_frames& ui, const Body& body, float from_x, float to_x, float y) {
  ui.move_mouse(from_x, y);
  ui.frame(body);
  ui.mouse_button(true);
  ui.frame(body);
  ui.move_mouse(to_x, y);
  ui.frame(body);
  ui.mouse_button(false);
  ui.frame(body);
}

TEST(ui_range_slider, grabs_are_taken_and_bounded) {
  struct range_case {
    const char* name;
    float min, max, low, high;
    float press_t, release_t;
    float want_low, want_high;
  };
  const range_case cases[] = {
      {"halfway between takes the low grab", 0, 10, 2, 8, 0.5f, 0.5f, 5, 8},
      {"low stops at high", 0, 10, 2, 6, 0.2f, 0.9f, 6, 6},
      {"nearer the high grab takes it, and it stops at low", 0, 10, 2, 6, 0.6f, 0.0f, 2, 2},
      {"min = max: both at the start, dragging sets min", 5, 5, 5, 5, 0.0f, 0.8f, 5, 5},
  };
  for (const range_case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_frames ui;
    float low = c.low;
    float high = c.high;
    travel t;
    const auto body = [&] {
      ui::RangeSliderFloat("##range", &low, &high, c.min, c.max);
      t = travel_of_last_item();
    };
    ui.frame(body);
    drag(ui, body, t.at(c.press_t), t.at(c.release_t), t.y);
    EXPECT_NEAR(low, c.want_low, 0.05f);
    EXPECT_NEAR(high, c.want_high, 0.05f);
  }
}

TEST(ui_range_slider, int_values_round_half_away_from_zero) {
  struct round_case {
    float t;  // over -5..5: 0.75 is 2.5, 0.25 is -2.5
    int want;
  };
  for (const round_case c : {round_case{0.75f, 3}, round_case{0.25f, -3}}) {
    SCOPED_TRACE(c.want);
    ui_frames ui;
    int low = -5;
    int high = 5;
    travel t;
    const auto body = [&] {
      // A travel of 128 points from a whole pixel (Dear ImGui floors the pointer position), so the
      // pointer lands exactly on the value's half.
      const float gr = ImGui::Scaled(ui::Theme::Get().SliderGrabRadius);
      const float x0 = ImGui::GetCursorScreenPos().x;
      ImGui::SetCursorScreenPos(ImVec2(x0 - (x0 + ImGui::GetStyle().FramePadding.x + gr - std::floor(x0 + ImGui::GetStyle().FramePadding.x + gr)),
                                       ImGui::GetCursorScreenPos().y));
      ImGui::SetNextItemWidth(128.0f + 2 * ImGui::GetStyle().FramePadding.x + 2 * ImGui::Scaled(ui::Theme::Get().SliderGrabRadius));
      ui::RangeSliderInt("##ints", &low, &high, -5, 5);
      t = travel_of_last_item();
    };
    ui.frame(body);
    // Pressed at the low end, released at the point worth the value.
    drag(ui, body, t.at(0.0f), t.at(c.t), t.y);
    EXPECT_EQ(low, c.want);
  }
}

TEST(ui_gradient_slider, logarithmic_middle_and_linear_from_zero) {
  struct log_case {
    float min, max;
    float want;
  };
  for (const log_case c : {log_case{1, 100, 10}, log_case{0, 100, 50}}) {
    SCOPED_TRACE(c.min);
    ui_frames ui;
    float value = c.min;
    travel t;
    const auto body = [&] {
      ui::GradientSliderFloat("##log", &value, c.min, c.max, IM_COL32(0, 0, 0, 255), IM_COL32(255, 255, 255, 255), nullptr,
                              ImGuiSliderFlags_Logarithmic);
      t = travel_of_last_item();
    };
    ui.frame(body);
    drag(ui, body, t.at(0.0f), t.at(0.5f), t.y);
    EXPECT_NEAR(value, c.want, c.want * 0.01f);
  }
}

TEST(ui_gradient_slider, dim_lasts_one_call_also_in_a_skipping_window) {
  constexpr ImU32 dim = 0x960F0F0Fu;
  ui_frames ui;
  float a = 0.5f;
  float b = 0.5f;
  const auto two_sliders = [&] {
    ui::GradientSliderFloat("##a", &a, 0, 1, IM_COL32(0, 0, 0, 255), IM_COL32(255, 255, 255, 255));
  };
  ui.frame([&] {
    ui::SetNextGradientSliderDim(1);
    two_sliders();
    ui::GradientSliderFloat("##b", &b, 0, 1, IM_COL32(0, 0, 0, 255), IM_COL32(255, 255, 255, 255));
  });
  EXPECT_EQ(ui.vertices_of_colour(dim).size(), 4u) << "one dimmed part";

  // A collapsed window skips its items; the slider in it still takes the dim mode away.
  ui.frame(
      [&] {
        ImGui::SetNextWindowCollapsed(true);
        ImGui::Begin("Folded");
        ui::SetNextGradientSliderDim(2);
        ui::GradientSliderFloat("##c", &a, 0, 1, IM_COL32(0, 0, 0, 255), IM_COL32(255, 255, 255, 255));
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("main");
        two_sliders();
        ImGui::End();
      },
      false);
  EXPECT_TRUE(ui.vertices_of_colour(dim).empty());
}

TEST(ui_range_slider, leaves_other_widgets_active) {
  ui_frames ui;
  float low = 0.2f;
  float high = 0.8f;
  char text[32] = "";
  ImVec2 field;
  ImGuiID field_id = 0;
  const auto body = [&] {
    ImGui::InputText("Name", text, sizeof text);
    field = kavo::test::last_item_centre();
    field_id = ImGui::GetItemID();
    ui::RangeSliderFloat("##beside", &low, &high, 0, 1);
  };
  ui.frame(body);
  ui.click(field.x, field.y, body);
  for (int i = 0; i < 3; ++i) ui.frame(body);
  EXPECT_EQ(ui.active_id(), field_id);
}

}  // namespace kavo_ui_range_sliders_test
