// Our renderer against the library's own OpenGL 3 backend, headless with upper-left clip control: two
// UI contexts set up alike build the same frame and render it into RGBA8 targets. The stock backend
// draws for GL's bottom-up convention, so its picture is compared flipped.
#include <gtest/gtest.h>

#include <backends/imgui_impl_opengl3.h>

#include <cmath>
#include <cstdio>

#include "system/imgui/imgui_impl_gl.h"
#include "tests/imgui_gl/ui_gl_fixture.h"

namespace {

using namespace kavo::test;

// Renders the same UI with two backends in turn and measures how far the pictures differ.
// build_frame issues identical ImGui calls for both contexts, so any difference comes from the
// rendering. Each round of the loop makes one context current, builds and renders its frame into
// its own target, then does the same for the other. ImGui and the stock backend act on the current
// context, so it is switched before each half and again before each shutdown.
constexpr int width = 320;
constexpr int height = 240;

// Text, a button, filled and outlined shapes, a child window whose contents are clipped, an image.
void build_frame(ImTextureID image) {
  ImGui::SetNextWindowPos(ImVec2(10, 10));
  ImGui::SetNextWindowSize(ImVec2(300, 220));
  ImGui::Begin("comparison", nullptr, ImGuiWindowFlags_NoCollapse);
  ImGui::Text("Text 0123 %s", "abc");
  ImGui::Button("A button", ImVec2(120, 24));
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // Draw list calls take screen coordinates and do not advance the layout, so the shapes are
  // placed from p and the Dummy below reserves their room. They reach p.x + 180 and p.y + 30,
  // inside its 190 by 34.
  list->AddRectFilled(p, ImVec2(p.x + 40, p.y + 30), IM_COL32(200, 40, 40, 255), 6.0f);
  list->AddRect(ImVec2(p.x + 50, p.y), ImVec2(p.x + 90, p.y + 30), IM_COL32(40, 200, 40, 255), 0.0f, 0, 2.0f);
  // Alpha 200 makes this shape blend with the window background, so blending is compared as well
  // as coverage.
  list->AddCircleFilled(ImVec2(p.x + 115, p.y + 15), 14, IM_COL32(40, 40, 220, 200));
  list->AddTriangle(ImVec2(p.x + 140, p.y + 30), ImVec2(p.x + 160, p.y), ImVec2(p.x + 180, p.y + 30), IM_COL32_WHITE, 1.5f);
  ImGui::Dummy(ImVec2(190, 34));
  ImGui::BeginChild("clipped", ImVec2(130, 60), true);
  // Eight rows do not fit into a child 60 high, and the long tails do not fit its width, so the
  // picture depends on the clip rectangles being applied.
  for (int i = 0; i < 8; ++i) ImGui::Text("clipped row %d with a long tail", i);
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::Image(image, ImVec2(60, 60), ImVec2(0, 0), ImVec2(1, 1), ImVec4(1, 1, 1, 1), ImVec4(1, 1, 0, 1));
  ImGui::End();
}

TEST(ui_renderer, draws_what_the_stock_opengl3_backend_draws) {
  ui_gl_fixture gl;
  KAVO_REQUIRE_HEADLESS_GL(gl);
  const float texels[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0.5f}};
  const GLuint image = make_image_texture(texels, GL_RGBA8);
  const auto image_id = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(image));
  gl_target ours_target = make_target(width, height, 22);
  gl_target stock_target = make_target(width, height, 22);

  ImGuiContext* ours = make_ui_context(width, height);
  ASSERT_TRUE(ImGui_ImplKavoGL_Init());
  ImGuiContext* stock = make_ui_context(width, height);
  ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 450"));

  // The stock backend takes no target argument and draws into whatever framebuffer is bound, so
  // its texture needs a framebuffer that is bound around the draw call.
  GLuint stock_framebuffer = 0;
  glCreateFramebuffers(1, &stock_framebuffer);
  glNamedFramebufferTexture(stock_framebuffer, GL_COLOR_ATTACHMENT0, stock_target.texture, 0);
  // A few frames, so windows settle; the last one is compared.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(gl.frame([&](kavo::system::gl_command_buffer* buffer) {
      ImGui::SetCurrentContext(ours);
      ImGui_ImplKavoGL_NewFrame(ours_target.target());
      ImGui::NewFrame();
      build_frame(image_id);
      ImGui::Render();
      ours_target.clear(0.1f, 0.1f, 0.1f, 1);
      ImGui_ImplKavoGL_RenderDrawData(ImGui::GetDrawData(), buffer, ours_target.target());

      ImGui::SetCurrentContext(stock);
      ImGui_ImplOpenGL3_NewFrame();
      ImGui::NewFrame();
      build_frame(image_id);
      ImGui::Render();
      stock_target.clear(0.1f, 0.1f, 0.1f, 1);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, stock_framebuffer);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    }));
  }
  const std::vector<uint8_t> a = ours_target.rgba8();
  const std::vector<uint8_t> b = stock_target.rgba8();
  double total = 0.0;
  size_t close = 0;
  size_t drawn = 0;
  const size_t row = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* pa = &a[y * row + x * 4];
      // Row y of ours is held against row height - 1 - y of the stock picture: our row 0 meets its
      // row 239.
      const uint8_t* pb = &b[(height - 1 - y) * row + x * 4];
      int worst = 0;
      for (int c = 0; c < 4; ++c) {
        // The bytes are promoted to int before the subtraction, so a negative difference does not
        // wrap.
        const int d = std::abs(pa[c] - pb[c]);
        total += d;
        worst = std::max(worst, d);
      }
      close += worst <= 4 ? 1 : 0;
      drawn += (pa[0] != 25 || pa[1] != 25 || pa[2] != 25) ? 1 : 0;
    }
  }
  const double pixels = static_cast<double>(width) * height;
  // The sum covers 76800 pixels of four channels, and dividing by 255 makes it a share of full
  // scale.
  const double mean = total / (pixels * 4) / 255.0;
  const double within = static_cast<double>(close) / pixels;
  std::printf("ui_renderer comparison: mean absolute difference %.5f %% of full scale, %.4f %% of pixels within 4/255\n",
              mean * 100.0, within * 100.0);
  EXPECT_GT(drawn, static_cast<size_t>(pixels * 0.3)) << "our picture holds the UI";
  EXPECT_LT(mean, 0.005);
  // At most 384 of the 76800 pixels may have a channel that is off by more than 4. Such outliers
  // are bounded apart from the mean, which a few strongly wrong pixels would hardly move.
  EXPECT_GE(within, 0.995);

  // Each backend is shut down with its own context current and still alive, since shutdown reaches
  // into that context's io.
  ImGui::SetCurrentContext(stock);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui::DestroyContext(stock);
  ImGui::SetCurrentContext(ours);
  ImGui_ImplKavoGL_Shutdown();
  ImGui::DestroyContext(ours);
  glDeleteFramebuffers(1, &stock_framebuffer);
  glDeleteTextures(1, &image);
  release_target(ours_target);
  release_target(stock_target);
}

}  // namespace
