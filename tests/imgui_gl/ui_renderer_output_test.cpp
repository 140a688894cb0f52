// What our renderer writes: colours clamped to 1 unless a draw list asks for HDR output (and only until
// a reset-render-state callback or the next draw list), scissor rectangles that stay inside the
// attachment, and a clean GL debug output on the 1x1 target of a frame without a drawable.
#include <gtest/gtest.h>

#include <cmath>

#include "system/imgui/imgui_impl_gl.h"
#include "tests/imgui_gl/ui_gl_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using namespace kavo::test;

constexpr int side = 64;

struct hdr_case {
  const char* name;
  // Fills the frame's draw lists; the image covers (0, 0)-(32, 32) or, for `second`, (32, 32)-(64, 64).
  std::function<void(ImTextureID)> draw;
  float first;   // value read at the first image's centre
  float second;  // at the second's, or a negative number when there is none
};

void image(ImDrawList* list, ImTextureID texture, bool second) {
  const float o = second ? 32.0f : 0.0f;
  list->AddImage(texture, ImVec2(o, o), ImVec2(o + 32, o + 32));
}

TEST(ui_renderer, hdr_markers_unclamp_until_a_reset_or_the_next_draw_list) {
  ui_gl_fixture gl;
  KAVO_REQUIRE_HEADLESS_GL(gl);
  const float two[4][4] = {{2, 2, 2, 1}, {2, 2, 2, 1}, {2, 2, 2, 1}, {2, 2, 2, 1}};
  const GLuint texture = make_image_texture(two, GL_RGBA16F);
  const auto id = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture));
  gl_target target = make_target(side, side, 36);
  ImGuiContext* context = make_ui_context(side, side);
  ASSERT_TRUE(ImGui_ImplKavoGL_Init());

  const hdr_case cases[] = {
      {"no markers", [](ImTextureID t) { image(ImGui::GetForegroundDrawList(), t, false); }, 1.0f, -1.0f},
      {"between the markers",
       [](ImTextureID t) {
         ImDrawList* list = ImGui::GetForegroundDrawList();
         list->AddCallback(ImGui_ImplKavoGL_BeginHdrOutput, nullptr);
         image(list, t, false);
         list->AddCallback(ImGui_ImplKavoGL_EndHdrOutput, nullptr);
         image(list, t, true);
       },
       2.0f, 1.0f},
      {"after a reset of the render state",
       [](ImTextureID t) {
         ImDrawList* list = ImGui::GetForegroundDrawList();
         list->AddCallback(ImGui_ImplKavoGL_BeginHdrOutput, nullptr);
         image(list, t, false);
         list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
         image(list, t, true);
       },
       2.0f, 1.0f},
      {"in the next draw list",
       [](ImTextureID t) {
         ImDrawList* background = ImGui::GetBackgroundDrawList();
         background->AddCallback(ImGui_ImplKavoGL_BeginHdrOutput, nullptr);
         image(background, t, false);
         image(ImGui::GetForegroundDrawList(), t, true);
       },
       2.0f, 1.0f},
  };
  for (const hdr_case& c : cases) {
    ASSERT_TRUE(gl.frame([&](kavo::system::gl_command_buffer* buffer) {
      ImGui_ImplKavoGL_NewFrame(target.target());
      ImGui::NewFrame();
      c.draw(id);
      ImGui::Render();
      target.clear(0, 0, 0, 1);
      ImGui_ImplKavoGL_RenderDrawData(ImGui::GetDrawData(), buffer, target.target());
    }));
    const std::vector<float> pixels = target.rgba32f();
    auto red_at = [&](int x, int y) { return pixels[(static_cast<size_t>(y) * side + x) * 4]; };
    EXPECT_FLOAT_EQ(red_at(16, 16), c.first) << c.name;
    if (c.second >= 0.0f) {
      EXPECT_FLOAT_EQ(red_at(48, 48), c.second) << c.name << ", second image";
    }
  }
  ImGui_ImplKavoGL_Shutdown();
  ImGui::DestroyContext(context);
  glDeleteTextures(1, &texture);
  release_target(target);
}

// Reads the scissor box the renderer set for the command before it.
GLint g_scissor[4];
void read_scissor(const ImDrawList*, const ImDrawCmd*) { glGetIntegerv(GL_SCISSOR_BOX, g_scissor); }

TEST(ui_renderer, scissor_stays_inside_the_attachment_and_the_1x1_target_draws_cleanly) {
  ui_gl_fixture gl;
  KAVO_REQUIRE_HEADLESS_GL(gl);
  const struct {
    const char* name;
    int target_side;
  } cases[] = {{"display larger than the target", 16}, {"1x1 target of a frame without a drawable", 1}};
  for (const auto& c : cases) {
    gl_target target = make_target(c.target_side, c.target_side, 22);
    ImGuiContext* context = make_ui_context(256, 256);  // display 256 x 256, far beyond the target
    ASSERT_TRUE(ImGui_ImplKavoGL_Init());
    log_capture log;
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(gl.frame([&](kavo::system::gl_command_buffer* buffer) {
        ImGui_ImplKavoGL_NewFrame(target.target());
        ImGui::NewFrame();
        ImDrawList* list = ImGui::GetForegroundDrawList();
        list->PushClipRect(ImVec2(-100, -100), ImVec2(5000, 5000));
        list->AddRectFilled(ImVec2(-50, -50), ImVec2(300, 300), IM_COL32(255, 0, 0, 255));
        list->AddCallback(read_scissor, nullptr);
        list->PopClipRect();
        ImGui::ShowMetricsWindow();
        ImGui::Render();
        target.clear(0, 0, 0, 1);
        ImGui_ImplKavoGL_RenderDrawData(ImGui::GetDrawData(), buffer, target.target());
      }));
    }
    EXPECT_EQ(g_scissor[0], 0) << c.name;
    EXPECT_EQ(g_scissor[1], 0) << c.name;
    EXPECT_EQ(g_scissor[2], c.target_side) << c.name;
    EXPECT_EQ(g_scissor[3], c.target_side) << c.name;
    EXPECT_EQ(target.rgba8()[0], 255) << c.name << ": the target is drawn";
    EXPECT_EQ(log.count("GL debug"), 0u) << c.name << "\n" << log.text();
    ImGui_ImplKavoGL_Shutdown();
    ImGui::DestroyContext(context);
    release_target(target);
  }
}

}  // namespace
