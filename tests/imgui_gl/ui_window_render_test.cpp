// The window UI's render step: the whole target is cleared to the docking background before the UI
// draws over it, whatever scissor rectangle and colour mask the frame's earlier work left behind (the
// clear goes through a framebuffer, which obeys both).
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cmath>
#include <string>

#include "system/imgui/imgui_impl_gl.h"
#include "system/imgui/imgui_utils.h"
#include "system/imgui/imgui_window.h"
#include "tests/imgui_gl/ui_gl_fixture.h"

namespace {

using namespace kavo::test;

constexpr int target_side = 48;

struct target_case {
  const char* name;
  uint32_t pixel_format;
  float tolerance;
};

TEST(ui_window_render, the_target_is_cleared_whole_to_the_docking_background_under_the_ui) {
  ui_gl_fixture gl;
  KAVO_REQUIRE_HEADLESS_GL(gl);
  const ImVec4 saved_background = ImGui::g_docking_empty_bg;
  ImGui::g_docking_empty_bg = ImVec4(0.25f, 0.5f, 0.75f, 1.0f);
  ImGuiContext* context = make_ui_context(target_side, target_side);
  ASSERT_TRUE(ImGui_ImplKavoGL_Init());
  const target_case cases[] = {{"RGBA8", 22, 1.5f / 255.0f}, {"RGBA16F", 36, 1e-3f}};
  for (const target_case& c : cases) {
    SCOPED_TRACE(c.name);
    gl_target target = make_target(target_side, target_side, c.pixel_format);
    target.clear(1, 1, 0, 0);
    ASSERT_TRUE(gl.frame([&](kavo::system::gl_command_buffer* buffer) {
      // What a pass or a custom draw may leave: a small scissor rectangle, green masked off.
      glEnable(GL_SCISSOR_TEST);
      glScissor(0, 0, 4, 4);
      glColorMaski(0, GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
      ImGui_ImplKavoGL_NewFrame(target.target());
      ImGui::NewFrame();
      ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(8, 8), IM_COL32(255, 0, 0, 255));
      kavo::ui::render_window_ui(context, buffer, target.target());
      glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }));
    const std::vector<float> texels = target.rgba32f();
    int wrong = 0;
    std::string first_wrong;
    for (int y = 0; y < target_side; ++y) {
      for (int x = 0; x < target_side; ++x) {
        const bool ui = x < 8 && y < 8;
        const float expected[4] = {ui ? 1.0f : 0.25f, ui ? 0.0f : 0.5f, ui ? 0.0f : 0.75f, 1.0f};
        const float* texel = &texels[(static_cast<size_t>(y) * target_side + x) * 4];
        bool right = true;
        for (int i = 0; i < 4; ++i) right = right && std::fabs(texel[i] - expected[i]) <= c.tolerance;
        if (right) continue;
        if (wrong++ == 0) {
          first_wrong = std::to_string(x) + "," + std::to_string(y) + " holds " + std::to_string(texel[0]) + " " +
                        std::to_string(texel[1]) + " " + std::to_string(texel[2]) + " " + std::to_string(texel[3]);
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "texels neither cleared to the background nor drawn by the UI; the first, " << first_wrong;
    release_target(target);
  }
  ImGui_ImplKavoGL_Shutdown();
  ImGui::DestroyContext(context);
  ImGui::g_docking_empty_bg = saved_background;
}

}  // namespace
