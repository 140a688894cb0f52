// An image between the opaque-image markers shows what the plain, blended and filtered draw of it
// shows, whether it lies texel for texel on the target (drawn unfiltered) or not, values outside 0..1
// included; what is drawn after the markers blends as before.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "system/imgui/imgui_impl_gl.h"
#include "tests/imgui_gl/ui_gl_fixture.h"

namespace {

using namespace kavo::test;

constexpr int picture_width = 24;
constexpr int picture_height = 16;

// Every texel its own colour, some channels below 0 and above 1, alpha 1: a texel taken from the wrong
// place, or blended with a neighbour, shows.
GLuint make_picture() {
  std::vector<float> texels;
  for (int y = 0; y < picture_height; ++y)
    for (int x = 0; x < picture_width; ++x)
      texels.insert(texels.end(), {x / 12.0f - 0.5f, y / 15.0f, ((x * 7 + y * 3) % 11) / 10.0f, 1.0f});
  GLuint texture = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &texture);
  glTextureStorage2D(texture, 1, GL_RGBA32F, picture_width, picture_height);
  glTextureSubImage2D(texture, 0, 0, 0, picture_width, picture_height, GL_RGBA, GL_FLOAT, texels.data());
  return texture;
}

struct placement {
  const char* name;
  ImVec2 min, max;
};

// One frame of `context` into `target` cleared to a grey, the picture (between the markers or not) and
// a translucent rectangle over part of it.
std::vector<float> draw_frame(ui_gl_fixture& gl, ImGuiContext* context, const gl_target& target, GLuint picture,
                              const placement& at, bool opaque) {
  ImGui::SetCurrentContext(context);
  const bool ran = gl.frame([&](kavo::system::gl_command_buffer* buffer) {
    ImGui_ImplKavoGL_NewFrame(target.target());
    ImGui::NewFrame();
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    if (opaque) list->AddCallback(ImGui_ImplKavoGL_BeginOpaqueImages, nullptr);
    list->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(picture)), at.min, at.max);
    if (opaque) list->AddCallback(ImGui_ImplKavoGL_EndOpaqueImages, nullptr);
    list->AddRectFilled(ImVec2(12, 10), ImVec2(30, 26), IM_COL32(255, 128, 0, 96));
    ImGui::Render();
    target.clear(0.25f, 0.25f, 0.25f, 1);
    ImGui_ImplKavoGL_RenderDrawData(ImGui::GetDrawData(), buffer, target.target());
  });
  EXPECT_TRUE(ran) << at.name;
  return target.rgba32f();
}

TEST(ui_renderer_opaque_images, show_what_the_plain_draw_shows) {
  ui_gl_fixture gl;
  KAVO_REQUIRE_HEADLESS_GL(gl);
  const placement placements[] = {
      {"texel for texel", ImVec2(8, 6), ImVec2(8 + picture_width, 6 + picture_height)},
      {"half a pixel off", ImVec2(8.5f, 6), ImVec2(8.5f + picture_width, 6 + picture_height)},
      {"twice its size", ImVec2(2, 1), ImVec2(2 + 2 * picture_width, 1 + 2 * picture_height)},
      {"a pixel narrower", ImVec2(8, 6), ImVec2(7 + picture_width, 6 + picture_height)},
  };
  for (const uint32_t format : {36u, 22u}) {  // RGBA16F, the shell's drawables; RGBA8
    // Plain and marked draws in contexts of their own, each with its renderer.
    ImGuiContext* plain = make_ui_context(64, 48);
    ASSERT_TRUE(ImGui_ImplKavoGL_Init());
    ImGuiContext* marked = make_ui_context(64, 48);
    ASSERT_TRUE(ImGui_ImplKavoGL_Init());
    const GLuint picture = make_picture();
    gl_target expected_target = make_target(64, 48, format), target = make_target(64, 48, format);
    // A linear lookup at a texel's centre gives the texel up to the rounding of its weights.
    const float tolerance = format == 36 ? 2e-3f : 1.0f / 255.0f + 1e-6f;
    for (const placement& at : placements) {
      const std::vector<float> expected = draw_frame(gl, plain, expected_target, picture, at, false);
      const std::vector<float> pixels = draw_frame(gl, marked, target, picture, at, true);
      ASSERT_EQ(pixels.size(), expected.size());
      size_t differing = 0;
      float worst = 0.0f;
      for (size_t i = 0; i < pixels.size(); ++i) {
        const float difference = std::fabs(pixels[i] - expected[i]);
        worst = std::fmax(worst, difference);
        differing += difference > tolerance ? 1 : 0;
      }
      EXPECT_EQ(differing, 0u) << at.name << ", format " << format << ", largest difference " << worst;
    }
    for (ImGuiContext* context : {marked, plain}) {
      ImGui::SetCurrentContext(context);
      ImGui_ImplKavoGL_Shutdown();
      ImGui::DestroyContext(context);
    }
    glDeleteTextures(1, &picture);
    release_target(expected_target);
    release_target(target);
  }
}

}  // namespace
