#pragma once
// A UI context without a renderer, for tests that lay out and hit-test: the atlas is baked on the CPU
// and given a dummy texture id, frames run with a fixed display size and time step, and the mouse is
// moved and pressed through the context's input fields as a platform layer would.
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

#include "system/imgui/imgui_utils.h"

namespace kavo::test {

// Fonts of the installed packages, English UI, scale 1; no CJK face.
ImGui::imgui_extra_settings plain_ui_settings();

class ui_frames {
 public:
  explicit ui_frames(const ImGui::imgui_extra_settings& settings = plain_ui_settings());
  ~ui_frames();
  ui_frames(const ui_frames&) = delete;
  ui_frames& operator=(const ui_frames&) = delete;

  ImGuiContext* context() const { return context_; }
  // One whole frame with `body` inside a full-display window "main" (or without it).
  void frame(const std::function<void()>& body, bool in_window = true);
  void move_mouse(float x, float y);
  void mouse_button(bool down);
  // Whether a tooltip was shown in the last frame.
  bool tooltip_shown() const;

 private:
  ImGuiContext* context_ = nullptr;
};

}  // namespace kavo::test
