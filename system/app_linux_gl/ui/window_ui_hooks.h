#pragma once
// The UI steps of a window's frame, as slots: the shell calls them at fixed points of the frame and
// of the window's life, and the slots hold the Dear ImGui calls of system/imgui/imgui_window.h unless
// a test puts its own in. Slots are called with the window's context, null when it has none (the
// Dear ImGui calls then do nothing, and render clears). An empty slot is skipped, except `render`:
// without it the frame clears its target to opaque black, so a window without a UI still shows a
// defined picture.
#include <functional>

#include "system/imgui/imgui_impl_gl.h"
#include "system/imgui/imgui_window.h"

struct GLFWwindow;
struct ImGuiContext;

namespace kavo::system {
struct gl_command_buffer;
}

namespace kavo::shell {

struct window_ui_hooks {
  // The window's UI context, made and left current when its controller starts (fonts, palette and
  // scale included). Null: the window runs without a UI.
  std::function<ImGuiContext*(const ui::window_ui_desc&)> create;
  // The window's GLFW events feed its context from now on.
  std::function<void(ImGuiContext*, GLFWwindow*)> attach;
  // Before the application draws: renderer, platform layer and the library's frame start.
  std::function<void(ImGuiContext*, const ImGui_ImplKavoGL_Target&)> begin_frame;
  // After it: ends the UI frame and draws it into the target inside the frame's command buffer. False
  // when nothing could be encoded (the frame is still committed and its bookkeeping runs).
  std::function<bool(ImGuiContext*, system::gl_command_buffer*, const ImGui_ImplKavoGL_Target&)> render;
  // The close path: platform layer, renderer and context go.
  std::function<void(ImGuiContext*)> destroy;
  // Pacing keeps the full rate while this holds: an active item, text input, or input since the UI's
  // last frame.
  std::function<bool(ImGuiContext*)> has_active_interaction;
  // Seconds per frame as the UI measures it; 0 before it measured a rate.
  std::function<double(ImGuiContext*)> frame_duration;
};

// The Dear ImGui calls.
window_ui_hooks dear_imgui_window_ui();
// The slots every window uses from now on (tests replace them before run and put them back after).
window_ui_hooks& window_ui();
void set_window_ui(window_ui_hooks hooks);

// The render step of a frame into `target` (a drawable or render target of the window's context): the
// slot, or a clear to opaque black without one.
bool render_window_ui_or_clear(ImGuiContext* context, system::gl_command_buffer* command_buffer,
                               const system::gl_drawable& target);

}  // namespace kavo::shell
