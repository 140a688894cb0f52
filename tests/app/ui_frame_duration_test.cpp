// The seconds per frame the application reads from its UI: 1 / the UI's measured rate, and 0 while no
// rate has been measured (no division by it, no infinity handed to the caller).
#include <gtest/gtest.h>
#include <imgui.h>

#include "system/app_linux_gl/ui/window_ui_hooks.h"

namespace {

TEST(ui_frame_duration, follows_the_measured_rate_and_is_0_without_one) {
  const kavo::shell::window_ui_hooks hooks = kavo::shell::dear_imgui_window_ui();
  ASSERT_TRUE(hooks.frame_duration);
  EXPECT_EQ(hooks.frame_duration(nullptr), 0.0);

  ImGuiContext* context = ImGui::CreateContext();
  ImGuiContext* current = ImGui::GetCurrentContext();
  const struct {
    float rate;
    double seconds;
  } cases[] = {{0.0f, 0.0}, {-5.0f, 0.0}, {50.0f, 0.02}, {60.0f, 1.0 / 60.0}};
  for (const auto& c : cases) {
    ImGui::SetCurrentContext(context);
    ImGui::GetIO().Framerate = c.rate;
    ImGui::SetCurrentContext(nullptr);
    EXPECT_NEAR(hooks.frame_duration(context), c.seconds, 1e-9) << c.rate;
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr) << "the current context is put back";
  }
  ImGui::SetCurrentContext(current);
  ImGui::DestroyContext(context);
}

}  // namespace
