#pragma once
// A UI context without a renderer, for tests that lay out and hit-test: the atlas is baked on the CPU
// and given a dummy texture id, frames run with a fixed display size and time step, and the mouse,
// keys and typed characters reach the context through its input fields as a platform layer would
// (io.KeyMap maps each ImGuiKey to its own index). After a frame its draw lists and internal state
// can be read until the next frame starts.
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <vector>

#include "system/imgui/imgui_utils.h"

namespace kavo::test {

// Fonts of the installed packages, English UI, scale 1; no CJK face.
ImGui::imgui_extra_settings plain_ui_settings();

// The centre of the last item's rectangle, inside a frame.
inline ImVec2 last_item_centre() {
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
}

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
  // A click at (x, y) as a user makes it: three frames of `body`, pointer there, button down, button up.
  void click(float x, float y, const std::function<void()>& body);
  // A named key (Enter, Escape, ...) held or released.
  void key(ImGuiKey key, bool down);
  void ctrl(bool down);
  // Characters typed before the next frame, UTF-8.
  void type(const char* text);
  // Whether a tooltip was shown in the last frame.
  bool tooltip_shown() const;

  // Probes of the last frame.
  struct drawn_vertex {
    ImDrawVert vertex;
    ImVec4 clip_rect;  // of the command that draws it
  };
  // Each vertex of the named window's draw list ("main" by default) once, in drawing order.
  std::vector<drawn_vertex> vertices(const char* window_name = "main") const;
  // Those of one packed colour.
  std::vector<drawn_vertex> vertices_of_colour(ImU32 colour, const char* window_name = "main") const;
  ImGuiID active_id() const;
  std::vector<ImGuiID> open_popups() const;
  // A pointer kept in the named window's storage under `key` (the widgets' animation blocks), or null.
  void* storage_pointer(const char* window_name, ImGuiID key) const;

 private:
  ImGuiContext* context_ = nullptr;
};

}  // namespace kavo::test
