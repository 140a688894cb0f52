// How our renderer builds its program and reuses its buffers: a failed build draws nothing, logs once
// and is retried after a second, never sooner; results and retries from before DestroyDeviceObjects
// change nothing; steady frames make no GL buffer and buffers left unused for more than a second go.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include "system/imgui/imgui_impl_gl.h"
#include "system/imgui/imgui_impl_gl_internal.h"
#include "tests/imgui_gl/ui_gl_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using namespace kavo::test;
using kavo::ui::framebuffer_descriptor;

constexpr const char* broken_fragment = "#version 450 core\nvoid main() { this does not compile; }\n";

struct renderer_frames {
  ui_gl_fixture& gl;
  gl_target target = make_target(64, 64, 22);
  ImGuiContext* context = make_ui_context(64, 64);
  double now = 100.0;

  renderer_frames(ui_gl_fixture& fixture) : gl(fixture) {
    ImGui_ImplKavoGL_Init();
    kavo::ui::gl_renderer_set_clock([this] { return now; });
  }
  ~renderer_frames() {
    ImGui_ImplKavoGL_Shutdown();
    ImGui::DestroyContext(context);
    release_target(target);
  }
  // A frame with a filled rectangle over the whole target; true when it reached the target.
  bool drawn_frame(int rectangles = 1) {
    gl.frame([&](kavo::system::gl_command_buffer* buffer) {
      ImGui_ImplKavoGL_NewFrame(target.target());
      ImGui::NewFrame();
      for (int i = 0; i < rectangles; ++i) {
        ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(64, 64), IM_COL32(0, 255, 0, 255));
      }
      ImGui::Render();
      target.clear(0, 0, 0, 1);
      ImGui_ImplKavoGL_RenderDrawData(ImGui::GetDrawData(), buffer, target.target());
    });
    return target.rgba8()[1] == 255;
  }
};

TEST(ui_renderer_programs, a_failed_build_is_retried_after_the_delay_and_only_then) {
  ui_gl_fixture gl;
  KAVO_REQUIRE_HEADLESS_GL(gl);
  renderer_frames ui(gl);
  bool broken = true;
  int builds = 0;
  kavo::ui::gl_renderer_set_program_builder([&](const framebuffer_descriptor& target) {
    ++builds;
    return kavo::ui::build_ui_programs(target, broken ? broken_fragment : nullptr);
  });
  log_capture log;
  EXPECT_FALSE(ui.drawn_frame()) << "nothing drawn without a program";
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(log.count("Error: failed to create GL library"), 1u) << log.text();
  broken = false;
  ui.now += 0.5;
  EXPECT_FALSE(ui.drawn_frame()) << "within the delay nothing is built";
  EXPECT_EQ(builds, 1);
  ui.now += 0.6;
  EXPECT_TRUE(ui.drawn_frame()) << "after the delay the build runs again";
  EXPECT_EQ(builds, 2);
  EXPECT_TRUE(ui.drawn_frame());
  EXPECT_EQ(builds, 2) << "the cache answers";
  EXPECT_EQ(log.count("Error: failed to create GL library"), 1u);
}

TEST(ui_renderer_programs, a_target_without_a_valid_format_draws_nothing_and_requests_nothing) {
  ui_gl_fixture gl;
  KAVO_REQUIRE_HEADLESS_GL(gl);
  renderer_frames ui(gl);
  int builds = 0;
  kavo::ui::gl_renderer_set_program_builder([&](const framebuffer_descriptor& target) {
    ++builds;
    return kavo::ui::build_ui_programs(target);
  });
  ui.target.pixel_format = 0;
  EXPECT_FALSE(ui.drawn_frame());
  EXPECT_EQ(builds, 0);
  ui.target.pixel_format = 22;
  EXPECT_TRUE(ui.drawn_frame());
  EXPECT_EQ(builds, 1);
}

TEST(ui_renderer_programs, retries_and_results_from_before_destroy_device_objects_change_nothing) {
  ui_gl_fixture gl;
  KAVO_REQUIRE_HEADLESS_GL(gl);
  renderer_frames ui(gl);
  int builds = 0;
  bool broken = true;
  kavo::ui::gl_renderer_set_program_builder([&](const framebuffer_descriptor& target) {
    ++builds;
    return kavo::ui::build_ui_programs(target, broken ? broken_fragment : nullptr);
  });
  EXPECT_FALSE(ui.drawn_frame());  // fails at 100.0; its retry falls due at 101.0
  ImGui_ImplKavoGL_DestroyDeviceObjects();
  ui.now = 100.5;
  EXPECT_FALSE(ui.drawn_frame());  // the new generation fails too; its retry falls due at 101.5
  EXPECT_EQ(builds, 2);
  broken = false;
  ui.now = 101.2;
  EXPECT_FALSE(ui.drawn_frame()) << "the old generation's retry must not release the new request";
  EXPECT_EQ(builds, 2);
  ui.now = 101.6;
  EXPECT_TRUE(ui.drawn_frame());
  EXPECT_EQ(builds, 3);

  // A build that finishes after an invalidation is dropped: the next request builds again.
  kavo::ui::program_manager& programs = *kavo::ui::gl_renderer_programs();
  programs.invalidate();
  kavo::ui::gl_renderer_set_program_builder([&](const framebuffer_descriptor& target) {
    ++builds;
    const kavo::ui::ui_programs built = kavo::ui::build_ui_programs(target);
    if (builds == 4) programs.invalidate();
    return built;
  });
  EXPECT_FALSE(ui.drawn_frame()) << "a stale result is not used";
  EXPECT_TRUE(ui.drawn_frame());
  EXPECT_EQ(builds, 5);
}

TEST(ui_renderer_buffers, steady_frames_make_no_buffer_and_unused_buffers_are_purged) {
  ui_gl_fixture gl;
  KAVO_REQUIRE_HEADLESS_GL(gl);
  renderer_frames ui(gl);
  kavo::ui::buffer_cache& buffers = *kavo::ui::gl_renderer_buffers();
  for (int i = 0; i < 3; ++i) {
    ui.now += 0.02;
    ASSERT_TRUE(ui.drawn_frame());
  }
  const uint64_t made = buffers.created();
  EXPECT_GE(made, 2u);
  for (int i = 0; i < 10; ++i) {
    ui.now += 0.02;
    ASSERT_TRUE(ui.drawn_frame());
  }
  EXPECT_EQ(buffers.created(), made) << "no new GL buffer in 10 identical frames";
  EXPECT_EQ(buffers.waiting(), made) << "every buffer came back when its frame completed";

  // The UI grows: the small buffers fit no request any more and go once they sat unused past a purge.
  ui.now += 0.1;
  ASSERT_TRUE(ui.drawn_frame(1000));
  const uint64_t grown = buffers.created();
  EXPECT_EQ(grown, made + 2) << "a larger vertex and index buffer";
  for (double step : {1.2, 0.1, 1.5}) {
    ui.now += step;
    ASSERT_TRUE(ui.drawn_frame(1000));
  }
  EXPECT_EQ(buffers.freed(), made) << "the small buffers were purged";
  EXPECT_EQ(buffers.waiting(), 2u);
  EXPECT_EQ(buffers.created(), grown) << "the large buffers served every frame since";
}

}  // namespace
