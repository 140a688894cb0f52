// A still (ImGui_ImplKavoGL_AddStill) shows exactly what a plain image draw shows, on the frame that
// draws it and on the frames that copy it back; the copy stands while the content key stays, and a new
// key, rectangle, clip rectangle or target size draws the picture again; what is drawn over the still
// is drawn over the copy too.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "system/imgui/imgui_impl_gl.h"
#include "tests/imgui_gl/ui_gl_fixture.h"

namespace {

using namespace kavo::test;

// Four corner colours: sampled linearly they make a gradient, so a pixel of the picture copied from the
// wrong place, or one left out at an edge, differs from the plain draw.
constexpr float first_texels[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
constexpr float second_texels[4][4] = {{0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 0, 1}, {0.2f, 0.2f, 0.2f, 1}};

struct still_step {
  const char* name;
  const float (*texels)[4][4];  // the still's texture holds these during the step
  uint64_t key;
  ImVec2 min, max;
  int width, height;           // the target's
  bool clipped;                // under a clip rectangle that cuts the picture
  bool overlay;                // a rectangle drawn over the picture after it
  const float (*shown)[4][4];  // what both frames of the step must show
};

ImTextureID picture_id(GLuint texture) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)); }

void set_texels(GLuint texture, const float (&texels)[4][4]) {
  glTextureSubImage2D(texture, 0, 0, 0, 2, 2, GL_RGBA, GL_FLOAT, texels);
}

// One frame of `context` into `target`, cleared to opaque black first; `add_picture` adds the picture
// to the background list, under the step's clip rectangle and overlay.
std::vector<float> draw_still_frame(ui_gl_fixture& gl, ImGuiContext* context, const gl_target& target,
                                    const still_step& step, const std::function<void(ImDrawList*)>& add_picture) {
  ImGui::SetCurrentContext(context);
  ImGui::GetIO().DisplaySize = ImVec2(static_cast<float>(target.width), static_cast<float>(target.height));
  const bool ran = gl.frame([&](kavo::system::gl_command_buffer* buffer) {
    ImGui_ImplKavoGL_NewFrame(target.target());
    ImGui::NewFrame();
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    if (step.clipped) list->PushClipRect(ImVec2(14.5f, 9.0f), ImVec2(37.0f, 30.5f));
    add_picture(list);
    if (step.clipped) list->PopClipRect();
    if (step.overlay) list->AddRectFilled(ImVec2(20, 12), ImVec2(30, 22), IM_COL32(255, 128, 0, 255));
    ImGui::Render();
    target.clear(0, 0, 0, 1);
    ImGui_ImplKavoGL_RenderDrawData(ImGui::GetDrawData(), buffer, target.target());
  });
  EXPECT_TRUE(ran) << step.name;
  return target.rgba32f();
}

TEST(ui_renderer_still, shows_what_the_image_draw_shows_and_draws_again_when_what_it_depends_on_changes) {
  ui_gl_fixture gl;
  KAVO_REQUIRE_HEADLESS_GL(gl);
  const ImVec2 a_min(10.25f, 5.5f), a_max(50.75f, 40.5f);  // fractional edges on purpose
  const ImVec2 b_min(3.5f, 12.25f), b_max(40.0f, 47.75f);
  const ImVec2 c_min(20.5f, 10.25f), c_max(75.75f, 52.5f);  // beyond the first target's size
  const still_step steps[] = {
      {"the first frame", &first_texels, 1, a_min, a_max, 64, 48, false, false, &first_texels},
      {"new texels under the same key: the kept picture stands", &second_texels, 1, a_min, a_max, 64, 48, false, false,
       &first_texels},
      {"a new key", &second_texels, 2, a_min, a_max, 64, 48, false, false, &second_texels},
      {"another rectangle", &second_texels, 2, b_min, b_max, 64, 48, false, false, &second_texels},
      {"a resized target", &second_texels, 2, c_min, c_max, 80, 56, false, false, &second_texels},
      {"a clip rectangle", &second_texels, 2, c_min, c_max, 80, 56, true, false, &second_texels},
      {"drawn over", &second_texels, 2, c_min, c_max, 80, 56, false, true, &second_texels},
  };
  for (const uint32_t format : {36u, 22u}) {  // RGBA16F, the shell's drawables; RGBA8
    GLuint still_texture = make_image_texture(first_texels, GL_RGBA8);
    // The plain draws run in a context of their own, so that the still's renderer sees only stills.
    ImGuiContext* reference = make_ui_context(64, 48);
    ASSERT_TRUE(ImGui_ImplKavoGL_Init());
    ImGuiContext* context = make_ui_context(64, 48);
    ASSERT_TRUE(ImGui_ImplKavoGL_Init());
    GLuint shown_texture = make_image_texture(first_texels, GL_RGBA8);
    gl_target target, reference_target;
    for (const still_step& step : steps) {
      if (target.width != step.width || target.height != step.height) {
        release_target(target);
        release_target(reference_target);
        target = make_target(step.width, step.height, format);
        reference_target = make_target(step.width, step.height, format);
      }
      set_texels(still_texture, *step.texels);
      set_texels(shown_texture, *step.shown);
      const std::vector<float> expected =
          draw_still_frame(gl, reference, reference_target, step,
                           [&](ImDrawList* list) { list->AddImage(picture_id(shown_texture), step.min, step.max); });
      for (const char* frame : {"drawn or copied", "copied"}) {
        const std::vector<float> pixels = draw_still_frame(gl, context, target, step, [&](ImDrawList* list) {
          ImGui_ImplKavoGL_AddStill(list, picture_id(still_texture), step.min, step.max, step.key);
        });
        size_t differing = 0;
        for (size_t i = 0; i < pixels.size(); ++i) differing += pixels[i] != expected[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u) << step.name << ", " << frame << " frame, format " << format;
      }
    }
    ImGui::SetCurrentContext(context);
    ImGui_ImplKavoGL_Shutdown();
    ImGui::DestroyContext(context);
    ImGui::SetCurrentContext(reference);
    ImGui_ImplKavoGL_Shutdown();
    ImGui::DestroyContext(reference);
    glDeleteTextures(1, &still_texture);
    glDeleteTextures(1, &shown_texture);
    release_target(target);
    release_target(reference_target);
  }
}

}  // namespace
