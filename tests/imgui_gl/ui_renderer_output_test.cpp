// What our renderer writes: colours clamped to 1 unless a draw list asks for HDR output (and only until
// a reset-render-state callback or the next draw list), translucent colours above 1 blended as the
// target allows, images sampled clamped to their edges between draws of the font atlas, scissor
// rectangles that stay inside the attachment, and a clean GL debug output on the 1x1 target of a frame
// without a drawable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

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

ImTextureID texture_id(GLuint texture) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)); }

// One frame of a fresh UI context drawn into `target`, cleared to opaque black first; `draw` fills the
// foreground draw list.
void draw_one_frame(ui_gl_fixture& gl, const gl_target& target, const std::function<void(ImDrawList*)>& draw) {
  ImGuiContext* context = make_ui_context(static_cast<float>(target.width), static_cast<float>(target.height));
  ASSERT_TRUE(ImGui_ImplKavoGL_Init());
  ASSERT_TRUE(gl.frame([&](kavo::system::gl_command_buffer* buffer) {
    ImGui_ImplKavoGL_NewFrame(target.target());
    ImGui::NewFrame();
    draw(ImGui::GetForegroundDrawList());
    ImGui::Render();
    target.clear(0, 0, 0, 1);
    ImGui_ImplKavoGL_RenderDrawData(ImGui::GetDrawData(), buffer, target.target());
  }));
  ImGui_ImplKavoGL_Shutdown();
  ImGui::DestroyContext(context);
}

TEST(ui_renderer, translucent_colours_above_one_blend_as_one_unless_the_target_keeps_them) {
  ui_gl_fixture gl;
  KAVO_REQUIRE_HEADLESS_GL(gl);
  // Red 2 at half coverage over black: a normalised target (and any target without HDR output) blends
  // 1 x 0.5; a float target with HDR output keeps 2 x 0.5.
  const float texels[4][4] = {{2, 0, 0, 0.5f}, {2, 0, 0, 0.5f}, {2, 0, 0, 0.5f}, {2, 0, 0, 0.5f}};
  const GLuint texture = make_image_texture(texels, GL_RGBA16F);
  const struct {
    const char* name;
    uint32_t format;
    bool hdr;
    float red;
  } cases[] = {
      {"RGBA8 target", 22, false, 0.5f},
      {"RGBA8 target with HDR output", 22, true, 0.5f},
      {"RGBA16F target", 36, false, 0.5f},
      {"RGBA16F target with HDR output", 36, true, 1.0f},
  };
  for (const auto& c : cases) {
    gl_target target = make_target(side, side, c.format);
    draw_one_frame(gl, target, [&](ImDrawList* list) {
      if (c.hdr) list->AddCallback(ImGui_ImplKavoGL_BeginHdrOutput, nullptr);
      list->AddImage(texture_id(texture), ImVec2(0, 0), ImVec2(side, side));
    });
    const std::vector<float> pixels = target.rgba32f();
    const float* centre = &pixels[(static_cast<size_t>(side / 2) * side + side / 2) * 4];
    EXPECT_NEAR(centre[0], c.red, 1.0f / 255) << c.name;
    EXPECT_NEAR(centre[3], 1.0f, 1.0f / 255) << c.name << ": alpha 0.5 over 1";
    release_target(target);
  }
  glDeleteTextures(1, &texture);
}

TEST(ui_renderer, images_between_text_draws_are_sampled_clamped_to_their_edges) {
  ui_gl_fixture gl;
  KAVO_REQUIRE_HEADLESS_GL(gl);
  // Red, green / blue, white, magnified to 16 x 16: the image's corner pixels lie beyond its outer texel
  // centres, where clamping gives the corner texel alone and wrapping would mix in the opposite side.
  const float texels[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
  const GLuint texture = make_image_texture(texels, GL_RGBA8);
  gl_target target = make_target(side, side, 22);
  draw_one_frame(gl, target, [&](ImDrawList* list) {
    // Text (the atlas), an image, text, the image again: the texture changes with every command.
    list->AddText(ImVec2(0, 20), IM_COL32_WHITE, "MMMMMMMM");
    list->AddImage(texture_id(texture), ImVec2(0, 0), ImVec2(16, 16));
    list->AddText(ImVec2(0, 44), IM_COL32_WHITE, "MMMMMMMM");
    list->AddImage(texture_id(texture), ImVec2(48, 48), ImVec2(64, 64));
  });
  const std::vector<uint8_t> pixels = target.rgba8();
  auto at = [&](int x, int y) { return &pixels[(static_cast<size_t>(y) * side + x) * 4]; };
  const struct {
    const char* name;
    int x, y;
    uint8_t r, g, b;
  } corners[] = {
      {"first image, top left", 0, 0, 255, 0, 0},       {"first image, top right", 15, 0, 0, 255, 0},
      {"first image, bottom left", 0, 15, 0, 0, 255},   {"first image, bottom right", 15, 15, 255, 255, 255},
      {"second image, top left", 48, 48, 255, 0, 0},    {"second image, top right", 63, 48, 0, 255, 0},
      {"second image, bottom left", 48, 63, 0, 0, 255}, {"second image, bottom right", 63, 63, 255, 255, 255},
  };
  for (const auto& c : corners) {
    const uint8_t* p = at(c.x, c.y);
    EXPECT_NEAR(p[0], c.r, 2) << c.name;
    EXPECT_NEAR(p[1], c.g, 2) << c.name;
    EXPECT_NEAR(p[2], c.b, 2) << c.name;
  }
  // Both lines of text are drawn: some pixel of each row of glyphs is white.
  for (int top : {20, 44}) {
    int brightest = 0;
    for (int y = top; y < top + 13; ++y) {
      for (int x = 0; x < side; ++x) brightest = std::max(brightest, static_cast<int>(at(x, y)[1]));
    }
    EXPECT_GE(brightest, 250) << "text at row " << top;
  }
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
