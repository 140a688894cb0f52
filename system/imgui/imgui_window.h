#pragma once
// The UI of one window, in the calls its view controller makes: set the window's UI context up, attach
// it to the window's GLFW events, start a UI frame, render it into the window's drawable, shut it down.
// The application object sees none of this; it draws between the frame's start and its rendering.
// Main thread, with the window's GL context bound (gl_thread_context.h).
#include <imgui.h>

#include "core/fbstring.h"
#include "system/backends/gl_drawable.h"
#include "system/imgui/imgui_impl_gl.h"

struct GLFWwindow;

namespace kavo::system {
struct gl_command_buffer;
}

namespace kavo::ui {

struct window_ui_desc {
  kavo::fbstring ini_path;  // the layout file; empty keeps no layout
  kavo::fbstring log_path;
  bool polish_font = false;
  bool cjk_font = false;
  kavo::fbstring cjk_glyph_text;  // the texts of the CJK language's catalogue (kavo::fonts::catalogue_text)
  float small_factor = 0.0f;
  bool black_background = true;
  float ui_scaling = 1.0f;  // values up to 0.5 mean 1
  bool use_os_menu = true;
};

// A new UI context, left current: keyboard navigation on, the dark palette, the GL renderer, the
// fonts, palette and scale of the system. Null when the renderer cannot start.
ImGuiContext* create_window_ui(const window_ui_desc& desc);
// Feeds the window's events into `context` from now on.
bool attach_window_ui(ImGuiContext* context, GLFWwindow* window);
// Makes `context` current and starts its frame for `target`; the application draws after it.
void begin_window_ui_frame(ImGuiContext* context, const ImGui_ImplKavoGL_Target& target);
// Ends the frame, clears the target with ImGui::g_docking_empty_bg and draws the UI into it, inside
// the frame's command buffer.
void render_window_ui(ImGuiContext* context, kavo::system::gl_command_buffer* command_buffer,
                      const ImGui_ImplKavoGL_Target& target);
// The close path: the platform layer and the renderer go, then the context (saving its layout).
void destroy_window_ui(ImGuiContext* context);

// The window's drawable as the UI's target.
ImGui_ImplKavoGL_Target drawable_target(const kavo::system::gl_drawable& drawable);

}  // namespace kavo::ui
