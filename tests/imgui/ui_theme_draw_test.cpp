// The widget set's shared rules: the animation step, the three-band gradient, the glow threshold, the
// style alpha on theme colours, and where animation blocks live and when they go.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "system/imgui/ui_widgets.h"
#include "system/imgui/ui_widgets/ui_anim.h"
#include "system/imgui/ui_widgets/ui_draw.h"
#include "tests/imgui/ui_frames.h"

namespace kavo_ui_theme_draw_test {

using kavo::test::ui_frames;

struct step_case {
  const char* name;
  float value, target, rate, dt, expected;
};

TEST(ui_animation, step_follows_the_rule) {
  const step_case cases[] = {
      {"zero dt snaps", 0.3f, 1.0f, 10.0f, 0.0f, 1.0f},
      {"negative dt snaps", 0.3f, 0.0f, 10.0f, -1.0f, 0.0f},
      {"one frame towards 1 at rate 10", 0.0f, 1.0f, 10.0f, 1.0f / 60.0f, 1.0f - std::exp(-1.0f / 6.0f)},
      {"held progress at rate 20", 0.0f, 1.0f, 20.0f, 1.0f / 60.0f, 1.0f - std::exp(-1.0f / 3.0f)},
      {"within 0.002 snaps exactly", 0.9985f, 1.0f, 10.0f, 1.0f / 60.0f, 1.0f},
      {"outside 0.002 does not snap", 0.99f, 1.0f, 10.0f, 1.0f / 60.0f, 0.99f + 0.01f * (1.0f - std::exp(-1.0f / 6.0f))},
      {"towards 0 snaps too", 0.0015f, 0.0f, 10.0f, 1.0f / 60.0f, 0.0f},
  };
  for (const step_case& c : cases) {
    SCOPED_TRACE(c.name);
    const float got = ui::detail::AnimStep(c.value, c.target, c.rate, c.dt);
    if (c.expected == 0.0f || c.expected == 1.0f)
      EXPECT_EQ(got, c.expected);
    else
      EXPECT_NEAR(got, c.expected, 1e-6f);
  }
}

// A standalone draw list with anti-aliasing off, so each shape is exactly its polygon.
struct plain_list {
  ImDrawList list{ImGui::GetDrawListSharedData()};
  plain_list() {
    list._ResetForNewFrame();
    list.Flags = ImDrawListFlags_None;
    list.PushClipRectFullScreen();
  }
  int count(ImU32 colour) const {
    int n = 0;
    for (const ImDrawVert& v : list.VtxBuffer) n += v.col == colour ? 1 : 0;
    return n;
  }
  bool has_vertex(ImU32 colour, float x, float y) const {
    for (const ImDrawVert& v : list.VtxBuffer)
      if (v.col == colour && std::fabs(v.pos.x - x) < 1e-4f && std::fabs(v.pos.y - y) < 1e-4f) return true;
    return false;
  }
};

constexpr ImU32 gradient_top = IM_COL32(200, 0, 0, 255);
constexpr ImU32 gradient_bottom = IM_COL32(0, 0, 200, 255);
constexpr ImU32 band_two = IM_COL32(133, 0, 67, 255);    // a third of the way
constexpr ImU32 band_three = IM_COL32(67, 0, 133, 255);  // two thirds; the bottom colour is never reached

TEST(ui_drawing, gradient_is_three_flat_bands_rounded_outside) {
  ui_frames ui;
  ui.frame([] {
    {
      plain_list low;
      ui::detail::DrawGradientRect(&low.list, ImVec2(0, 0), ImVec2(30, 0.5f), gradient_top, gradient_bottom, 0.0f);
      EXPECT_EQ(low.list.VtxBuffer.Size, 0) << "lower than a pixel draws nothing";
    }
    {
      plain_list three;
      ui::detail::DrawGradientRect(&three.list, ImVec2(0, 0), ImVec2(30, 3), gradient_top, gradient_bottom, 0.0f);
      EXPECT_EQ(three.count(gradient_top), 4);
      EXPECT_EQ(three.count(band_two), 4);
      EXPECT_EQ(three.count(band_three), 4);
      EXPECT_EQ(three.count(gradient_bottom), 0);
      EXPECT_TRUE(three.has_vertex(band_two, 0, 1) && three.has_vertex(band_two, 30, 2));
    }
    {
      plain_list tall;
      ui::detail::DrawGradientRect(&tall.list, ImVec2(0, 0), ImVec2(60, 30), gradient_top, gradient_bottom, 4.0f);
      // Outer corners cut by the rounding, inner band edges square.
      EXPECT_FALSE(tall.has_vertex(gradient_top, 0, 0));
      EXPECT_TRUE(tall.has_vertex(gradient_top, 0, 10));
      EXPECT_EQ(tall.count(band_two), 4);
      EXPECT_TRUE(tall.has_vertex(band_three, 0, 20));
      EXPECT_FALSE(tall.has_vertex(band_three, 0, 30));
    }
  });
}

TEST(ui_drawing, gradient_bands_meet_without_faded_edges) {
  ui_frames ui;
  ui.frame([] {
    plain_list list;
    list.list.Flags = ImDrawListFlags_AntiAliasedFill;  // as a window's draw list has it
    ui::detail::DrawGradientRect(&list.list, ImVec2(0, 0), ImVec2(60, 20), gradient_top, gradient_bottom, 4.0f);
    ASSERT_GT(list.list.VtxBuffer.Size, 0);
    for (const ImDrawVert& v : list.list.VtxBuffer) EXPECT_EQ(v.col >> IM_COL32_A_SHIFT, 255u) << "a faded fringe at y " << v.pos.y;
    EXPECT_EQ(list.list.Flags, ImDrawListFlags_AntiAliasedFill) << "the list's flags are left as they were";
  });
}

TEST(ui_drawing, glow_starts_at_one_hundredth) {
  ui_frames ui;
  ui.frame([] {
    plain_list faint;
    ui::detail::DrawGlowBorder(&faint.list, ImVec2(10, 10), ImVec2(50, 30), 4.0f, ui::Theme::Get().AccentGlow, 0.009f);
    EXPECT_EQ(faint.list.VtxBuffer.Size, 0);
    plain_list seen;
    ui::detail::DrawGlowBorder(&seen.list, ImVec2(10, 10), ImVec2(50, 30), 4.0f, ui::Theme::Get().AccentGlow, 0.01f);
    EXPECT_GT(seen.list.VtxBuffer.Size, 0);
  });
}

TEST(ui_drawing, style_alpha_fades_theme_colours_not_packed_ones) {
  ui_frames ui;
  ui.frame([] {
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.5f);
    EXPECT_EQ(ui::detail::ToU32(ui::Theme::Get().Accent) >> IM_COL32_A_SHIFT, 128u);
    plain_list list;
    ui::detail::DrawGradientRect(&list.list, ImVec2(0, 0), ImVec2(30, 3), gradient_top, gradient_bottom, 0.0f);
    EXPECT_EQ(list.count(gradient_top), 4) << "a packed colour keeps its alpha";
    ImGui::PopStyleVar();
  });
}

ImGuiID button_block_key(const char* label) { return ImGui::GetID(label) + ui::detail::anim_key_offset; }

TEST(ui_animation, blocks_are_per_window_and_outlive_an_absence) {
  ui_frames ui;
  ImGuiID key_a = 0;
  ImGuiID key_b = 0;
  const auto two_windows = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("A");
    ui::Button("Same");
    key_a = button_block_key("Same");
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(400, 0));
    ImGui::Begin("B");
    ui::Button("Same");
    key_b = button_block_key("Same");
    ImGui::End();
  };
  ui.frame(two_windows, false);
  void* in_a = ui.storage_pointer("A", key_a);
  void* in_b = ui.storage_pointer("B", key_b);
  ASSERT_NE(in_a, nullptr);
  ASSERT_NE(in_b, nullptr);
  EXPECT_NE(in_a, in_b);

  ImVec2 centre;
  ImGuiID key = 0;
  const auto one_button = [&] {
    ui::Button("Back");
    centre = kavo::test::last_item_centre();
    key = button_block_key("Back");
  };
  ui.frame(one_button);
  ui.move_mouse(centre.x, centre.y);
  for (int i = 0; i < 5; ++i) ui.frame(one_button);
  const auto* block = static_cast<ui::detail::AnimState*>(ui.storage_pointer("main", key));
  ASSERT_NE(block, nullptr);
  const float before = block->hover;
  ASSERT_GT(before, 0.5f);
  for (int i = 0; i < 5; ++i) ui.frame([] {});
  EXPECT_EQ(block->hover, before) << "a widget not drawn keeps its values";
  ui.frame(one_button);
  EXPECT_GT(block->hover, before) << "and resumes from them";
}

// Dear ImGui's allocations counted, to see that the blocks go with their context.
int g_live_allocations = 0;
void* counting_alloc(size_t size, void*) {
  ++g_live_allocations;
  return std::malloc(size);
}
void counting_free(void* block, void*) {
  if (block != nullptr) --g_live_allocations;
  std::free(block);
}

// What a context leaves behind once destroyed, counted through Dear ImGui's allocator: a context whose
// frame drew widgets leaves no more than one that drew nothing (process-wide caches of other layers
// stay in both).
int allocations_left_after(bool draw_widgets) {
  g_live_allocations = 0;
  {
    ui_frames ui;
    bool on = true;
    float value = 0.5f;
    ui.frame([&] {
      if (!draw_widgets) return;
      ui::Button("One");
      ui::Checkbox("Two", &on);
      ui::SliderFloat("Three", &value, 0.0f, 1.0f);
      EXPECT_EQ(ui::detail::AnimBlockCount(), 3);
    });
  }
  return g_live_allocations;
}

TEST(ui_animation, blocks_are_freed_with_their_context) {
  ImGuiMemAllocFunc old_alloc = nullptr;
  ImGuiMemFreeFunc old_free = nullptr;
  void* old_user = nullptr;
  ImGui::GetAllocatorFunctions(&old_alloc, &old_free, &old_user);
  ImGui::SetAllocatorFunctions(counting_alloc, counting_free);
  allocations_left_after(false);  // the first context fills those caches
  const int without = allocations_left_after(false);
  const int with = allocations_left_after(true);
  ImGui::SetAllocatorFunctions(old_alloc, old_free, old_user);
  // At most as many: a block that an earlier test's context left in a process-wide cache can be freed
  // during either count, which then comes out one lower.
  EXPECT_LE(with, without);
}

}  // namespace kavo_ui_theme_draw_test
