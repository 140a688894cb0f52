// The helper functions the panels use: font pushes, disabled scopes with tooltips, the animated
// button's press rules, and one drawing of each widget the application does not call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "system/imgui/imgui_font_setup.h"
#include "tests/imgui/ui_frames.h"

namespace {

using kavo::test::ui_frames;

// The cases fit 0.625 + 0.75 * factor with the factor held to 0..1, so -1 counts as 0 and 2 as 1.
// With a 14-pixel base, factor 0.5 gives 14 pixels plain and 17.5 condensed.
TEST(ui_helpers, small_font_scale_follows_the_small_factor_and_condensed_adds_a_quarter) {
  ui_frames ui;
  const float base = ImGui::GetIO().FontDefault->FontSize;
  const struct {
    float small_factor, scale;
  } cases[] = {{-1.0f, 0.625f}, {0.0f, 0.625f}, {0.5f, 1.0f}, {1.0f, 1.375f}, {2.0f, 1.375f}};
  for (const auto& c : cases) {
    // A global and not part of the context, so the test sets it back to zero at its end.
    ImGui::g_small_factor = c.small_factor;
    float plain = 0.0f, condensed = 0.0f, after = 0.0f;
    ui.frame([&] {
      ImGui::PushSmallFont(false);
      plain = ImGui::GetFontSize();
      ImGui::Text("small");
      ImGui::PopFont();
      ImGui::PushSmallFont(true);
      condensed = ImGui::GetFontSize();
      ImGui::PopFont();
      after = ImGui::GetFontSize();
    });
    EXPECT_FLOAT_EQ(plain, base * c.scale) << "small factor " << c.small_factor;
    EXPECT_FLOAT_EQ(condensed, base * c.scale * 1.25f) << "small factor " << c.small_factor;
    EXPECT_FLOAT_EQ(after, base) << "PopFont undoes the size";
  }
  ImGui::g_small_factor = 0.0f;
}

// Hands every UI context the same block, as an allocator may after a context is destroyed.
alignas(std::max_align_t) unsigned char g_context_block[sizeof(ImGuiContext)];
// Recognises a context purely by its size and does not track whether the block is taken, so only
// one context may be alive while these functions are installed.
void* reusing_alloc(size_t size, void*) { return size == sizeof(ImGuiContext) ? g_context_block : std::malloc(size); }
void reusing_free(void* p, void*) {
  // The static block did not come from malloc and must not reach free.
  if (p != g_context_block) std::free(p);
}

TEST(ui_helpers, font_pushes_in_a_context_without_the_set_up_use_its_own_font) {
  // The registries keep the entries of destroyed contexts; a new context may come at the same address.
  ImGui::SetAllocatorFunctions(reusing_alloc, reusing_free);
  { ui_frames set_up; }
  // Destroying the previous context left none current, and CreateContext then makes the new one
  // current, so GetIO below already refers to it.
  ImGuiContext* bare = ImGui::CreateContext();
  // The premise of the test: only at the same address could the entries registered for the
  // destroyed context be mistaken for this one's.
  ASSERT_EQ(static_cast<void*>(bare), static_cast<void*>(g_context_block));
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(100, 100);
  io.DeltaTime = 1.0f / 60.0f;
  io.IniFilename = nullptr;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // Baking an atlas that has no fonts makes ImGui add its built-in one, which becomes Fonts[0].
  io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
  ImGui::NewFrame();
  ImGui::PushSmallFont(true);
  EXPECT_EQ(ImGui::GetFont(), io.Fonts->Fonts[0]) << "the context's own face, at the small size";
  ImGui::Text("small");
  ImGui::PopFont();
  ImGui::Render();
  // The context has to go before the allocator is changed, because its memory must return through
  // the functions that supplied it.
  ImGui::DestroyContext(bare);
  ImGui::SetAllocatorFunctions([](size_t size, void*) { return std::malloc(size); }, [](void* p, void*) { std::free(p); });
}

// Each Disabler is declared before its button, so its scope closes after the item has been
// submitted. The pointer rests on the button in every case, which leaves the disabled state and
// the text as the only differences.
TEST(ui_helpers, disabler_tooltip_only_when_disabled_and_setting_tooltip_also_on_disabled_items) {
  ui_frames ui;
  ui.move_mouse(20.0f, 15.0f);  // over the first item
  const struct {
    const char* name;
    std::function<void()> body;
    bool tooltip;
  } cases[] = {
      {"disabled scope", [] { ImGui::Disabler d(true, "why"); ImGui::Button("a", ImVec2(100, 30)); }, true},
      {"enabled scope", [] { ImGui::Disabler d(false, "why"); ImGui::Button("a", ImVec2(100, 30)); }, false},
      {"disabled scope, no text", [] { ImGui::Disabler d(true, nullptr); ImGui::Button("a", ImVec2(100, 30)); }, false},
      {"setting tooltip on a disabled item",
       [] {
         ImGui::BeginDisabled(true);
         ImGui::Button("a", ImVec2(100, 30));
         ImGui::EndDisabled();
         ImGui::SettingTooltip("explains");
       },
       true},
      {"setting tooltip, empty text", [] { ImGui::Button("a", ImVec2(100, 30)); ImGui::SettingTooltip(""); }, false},
  };
  for (const auto& c : cases) {
    // ImGui finds the hovered window from the layout of the frame before, so a single frame is not
    // enough. The repeats also let the previous case's tooltip go away.
    for (int i = 0; i < 3; ++i) ui.frame(c.body);
    EXPECT_EQ(ui.tooltip_shown(), c.tooltip) << c.name;
  }
}

// The button at (8, 8) to (108, 38) of the main window; a frame per input step.
struct add_button_run {
  ui_frames& ui;
  ImGuiEx::btn_ctx ctx{};
  bool enabled = true;
  int fired = 0;

  // Input is set before the frame because NewFrame reads it. The press state lives in ctx between
  // steps, and fired adds up over the whole run.
  void step(float x, float y, bool down) {
    ui.move_mouse(x, y);
    ui.mouse_button(down);
    ui.frame([&] {
      if (ImGuiEx::AddButton("Connect", glm::vec2(100, 30), ctx, enabled)) ++fired;
    });
  }
};

TEST(ui_helpers, add_button_fires_once_for_a_press_and_release_on_it_while_enabled) {
  // One frame per step: the button down or up, where it is, and whether the button is enabled.
  struct frame_step {
    bool down;
    float x;
    bool enabled;
  };
  // At the fixed height of 20, x = 50 is on the button and x = 300 is off it. Disabling the button
  // for even one frame cancels the press for good: in the last case it is enabled again while
  // still held, and the release fires nothing.
  const struct {
    const char* name;
    std::vector<frame_step> steps;
    int fired;
  } cases[] = {
      {"press and release inside",
       {{false, 50, true}, {true, 50, true}, {true, 50, true}, {false, 50, true}, {false, 50, true}}, 1},
      {"release outside",
       {{false, 50, true}, {true, 50, true}, {true, 300, true}, {false, 300, true}, {false, 300, true}}, 0},
      {"disabled", {{false, 50, false}, {true, 50, false}, {true, 50, false}, {false, 50, false}}, 0},
      {"disabled while held, enabled again after the release",
       {{false, 50, true}, {true, 50, true}, {true, 50, false}, {false, 50, false}, {false, 50, true},
        {false, 50, true}},
       0},
      {"disabled while held, enabled again before the release",
       {{false, 50, true}, {true, 50, true}, {true, 50, false}, {true, 50, true}, {false, 50, true},
        {false, 50, true}},
       0},
  };
  for (const auto& c : cases) {
    // A fresh context and ctx for each case, so a press left unfinished in one cannot affect the
    // next.
    ui_frames ui;
    add_button_run run{ui};
    for (const frame_step& s : c.steps) {
      run.enabled = s.enabled;
      run.step(s.x, 20, s.down);
    }
    EXPECT_EQ(run.fired, c.fired) << c.name;
    // A flag left set would let a later release count as the end of a press that is already over.
    EXPECT_FALSE(run.ctx.pressed) << c.name;
    // And the button still fires for the next whole press.
    run.enabled = true;
    // Pointer resting, button down, button up: one whole press, so exactly one more firing than
    // the case itself expects.
    for (bool down : {false, true, false}) run.step(50, 20, down);
    EXPECT_EQ(run.fired, c.fired + 1) << c.name;
  }
}

TEST(ui_helpers, add_button_ignores_presses_on_a_window_over_it_and_presses_dragged_in) {
  ui_frames ui;
  ImGuiEx::btn_ctx ctx{};
  int fired = 0;
  // The button in a small panel at the top left; the rest of the display is empty.
  auto frame = [&](float x, float y, bool down, bool overlay) {
    ui.move_mouse(x, y);
    ui.mouse_button(down);
    ui.frame(
        [&] {
          // The panel covers (0, 0) to (300, 150), so of the press points below (250, 130) is on
          // its background and (600, 400) is outside it.
          ImGui::SetNextWindowPos(ImVec2(0, 0));
          ImGui::SetNextWindowSize(ImVec2(300, 150));
          ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoTitleBar);
          if (ImGuiEx::AddButton("Connect", glm::vec2(100, 30), ctx)) ++fired;
          ImGui::End();
          if (overlay) {
            // Opened after the panel, this window comes up in front of it and covers the button
            // completely.
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(200, 100));
            ImGui::Begin("dialog over the button", nullptr, ImGuiWindowFlags_NoMove);
            ImGui::Button("OK");
            ImGui::End();
          }
        },
        false);
  };
  const struct {
    const char* name;
    bool overlay;
    float press_x, press_y;  // where the press begins; it ends on the button
  } cases[] = {
      {"a click on a window lying over it", true, 50, 20},
      {"a press begun outside every window", false, 600, 400},
      {"a press begun on the panel's background", false, 250, 130},
  };
  for (const auto& c : cases) {
    // Only the counter starts afresh; the context and ctx are shared by the cases. Each one rests
    // at the press point, holds the button there for two frames, drags onto the button for two and
    // releases there, so the release alone must not be enough to fire.
    fired = 0;
    frame(c.press_x, c.press_y, false, c.overlay);
    frame(c.press_x, c.press_y, true, c.overlay);
    frame(c.press_x, c.press_y, true, c.overlay);
    frame(50, 20, true, c.overlay);
    frame(50, 20, true, c.overlay);
    frame(50, 20, false, c.overlay);
    frame(50, 20, false, c.overlay);
    EXPECT_EQ(fired, 0) << c.name;
    EXPECT_FALSE(ctx.pressed) << c.name;
  }
  // And the same panel fires for a press that begins on the button.
  for (bool down : {false, true, false, false}) frame(50, 20, down, false);
  // The last case left the counter at zero, so one means that this press fired once and the frame
  // after the release added nothing.
  EXPECT_EQ(fired, 1);
}

TEST(ui_helpers, add_button_phase_wraps_and_follows_horizontal_scroll) {
  ui_frames ui;
  ImGuiEx::btn_ctx ctx{};
  // Starts 0.01 short of a full turn, so a single frame has to cross it. The bounds below hold
  // only if that frame adds at least 0.01 and less than 0.06 and the full turn is then taken off:
  // an advance of 0.03 would leave 0.02.
  ctx.phase = 2.0f * std::numbers::pi_v<float> - 0.01f;
  ImVec2 item_min;
  ui.frame([&] {
    ImGui::BeginChild("scrolled", ImVec2(300, 100), false, ImGuiWindowFlags_HorizontalScrollbar);
    // ImGui applies a requested scroll at the window's next Begin, so this frame only asks for it
    // and the second one is drawn shifted. The 1000-pixel dummy makes the content wider than the
    // 300-pixel child; without it there would be nothing to scroll.
    ImGui::SetScrollX(40.0f);
    ImGui::Dummy(ImVec2(1000, 1));
    ImGuiEx::AddButton("Connect", glm::vec2(100, 30), ctx);
    item_min = ImGui::GetItemRectMin();
    ImGui::EndChild();
  });
  EXPECT_GE(ctx.phase, 0.0f);
  EXPECT_LT(ctx.phase, 0.05f);
  // Drawn where its item is, scroll included: the border's first vertex lies at the item's corner.
  ui.frame([&] {
    ImGui::BeginChild("scrolled", ImVec2(300, 100), false, ImGuiWindowFlags_HorizontalScrollbar);
    // Repeated to keep the content wide, as the scroll position is limited to what the content
    // allows.
    ImGui::Dummy(ImVec2(1000, 1));
    ImGuiEx::AddButton("Connect", glm::vec2(100, 30), ctx);
    item_min = ImGui::GetItemRectMin();
    const ImDrawList* list = ImGui::GetWindowDrawList();
    ASSERT_GT(list->VtxBuffer.Size, 0);
    float min_x = 1e9f;
    // The leftmost vertex stands for the button's left edge. A drawing that left out the scroll
    // would be about 40 pixels away, far beyond the tolerance of 2.5.
    for (const ImDrawVert& v : list->VtxBuffer) min_x = std::fmin(min_x, v.pos.x);
    EXPECT_NEAR(min_x, item_min.x, 2.5f) << "the button is drawn at its item, horizontal scroll counted";
    ImGui::EndChild();
  });
}

TEST(ui_helpers, every_further_widget_draws_once_without_an_assertion) {
  ui_frames ui;
  bool toggle = false;
  bool enabled = true;
  int i = 3;
  float f = 0.5f;
  bool sheet_open = true;
  ui.frame([&] {
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImGui::SubtleText("subtle", 0.8f);
    // Null text must be accepted too.
    ImGui::SubtleText(nullptr);
    ImGui::Button("item");
    ImGui::DrawSettingsMeterForLastItem(0.4f, IM_COL32(0, 255, 0, 255), 4.0f, 2.0f, IM_COL32(50, 50, 50, 255));
    ImGui::Gradient({100, 10}, {1, 0, 0}, {0, 0, 1}, true);
    ImGui::Gradient({100, 10}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, false);
    ImGui::BulletTextWrapped("a bullet with a long text that wraps", 120.0f);
    ImGui::AddTextVertical(list, "vertical", {300, 300}, IM_COL32_WHITE, 0.5f, true);
    ImGui::BufferingBar("##buffering", 0.3f, ImVec2(200, 8), IM_COL32(80, 80, 80, 255), IM_COL32(0, 200, 0, 255));
    ImGui::Spinner("##spinner", 10.0f, 3, IM_COL32_WHITE);
    ImGui::ToggleButton("##toggle", &toggle);
    ImGui::Arrow(list, {10, 400}, {100, 450}, IM_COL32_WHITE, 2.0f);
    ImGui::DrawAudioStreamingBars(list, {200, 400}, 20.0f, IM_COL32_WHITE);
    ImGui::ImageFit(kavo::system::texture{});
    ImGui::CheckboxEx("checkbox", &toggle, "tip");
    ImGui::SliderIntEx("int", &i, 0, 10, 5, "tip");
    ImGui::SliderFloatEx("float", &f, 0.0f, 1.0f, 0.5f, "tip");
    ImGui::ToolButton("tool", "T", {24, 24});
    ImGui::CollapsingHeaderWithCheckbox("header", &enabled);
    ImGui::CollapsingHeaderWithCheckbox2("header 2", nullptr);
    // Each push helper is undone by a plain PopFont, and ImGui asserts if the font stack is
    // unbalanced when the window ends.
    ImGui::PushFontScale(1.2f);
    ImGui::PopFont();
    ImGui::PushCondensedFont();
    ImGui::PopFont();
    ImGui::PushBoldFont();
    ImGui::PopFont();
    ImGui::PushBigFont();
    ImGui::PopFont();
    // EndWindowSheet belongs inside the branch, unlike ImGui::End, which is called whatever Begin
    // returned.
    if (ImGui::BeginWindowSheet("sheet", &sheet_open)) {
      ImGui::Text("inside the sheet");
      ImGui::EndWindowSheet();
    }
  });
  EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
}

TEST(ui_helpers, window_sheet_opens_takes_the_focus_and_closes_on_escape) {
  ui_frames ui;
  bool open = true;
  bool drawn = false;
  bool focused = false;
  auto body = [&] {
    // Cleared in every frame, so after a run of frames it tells whether the last one drew the
    // sheet.
    drawn = false;
    if (ImGui::BeginWindowSheet("Settings sheet", &open, 200.0f)) {
      drawn = true;
      focused = ImGui::IsWindowFocused();
      ImGui::Text("contents");
      ImGui::EndWindowSheet();
    }
  };
  // Forty frames of 1/60 s are about two thirds of a second, time for the opening animation to get
  // far enough for the focus.
  for (int frame = 0; frame < 40; ++frame) ui.frame(body);
  EXPECT_TRUE(drawn);
  EXPECT_TRUE(focused) << "the sheet takes the keyboard focus once it is nearly open";
  ImGuiIO& io = ImGui::GetIO();
  // Moves Escape away from its own index, so the sheet sees the key only if it looks it up through
  // KeyMap.
  io.KeyMap[ImGuiKey_Escape] = 256;
  io.KeysDown[256] = true;
  ui.frame(body);
  // Held for one frame only, so the frames that follow run without a key down.
  io.KeysDown[256] = false;
  EXPECT_FALSE(open) << "Escape closes it";
  // Escape clears open at once, but the sheet may still be drawn while it closes, so another
  // second of frames passes before the check.
  for (int frame = 0; frame < 60; ++frame) ui.frame(body);
  EXPECT_FALSE(drawn) << "closed once the animation ran out";
}

}  // namespace
