#pragma once
// dear imgui: platform layer for one GLFW window and the UI context that belongs to it.
//
// Contract:
// - ImGui_ImplKavoGlfw_Init(window) runs with the window's UI context current; the layer is bound to
//   that context from then on. It installs its own key, character, mouse-button, cursor-position,
//   scroll, focus and cursor-enter callbacks on the window (calling those installed before it first)
//   and puts them back at shutdown. Each callback handles only events of its own window and runs
//   inside ImGui_ImplKavoGlfw_ContextScope for the window's context, so two windows with two contexts
//   run side by side and the context current before an event is current after it.
// - ImGui_ImplKavoGlfw_NewFrame at the start of every UI frame: display size and framebuffer scale from
//   the window, time from the steady clock, the mouse cursor shape, the first connected gamepad.
// - ImGui_ImplKavoGlfw_Shutdown with the window's context current, before the context is destroyed;
//   callbacks that still reach the layer afterwards do nothing.
// - Main thread only (GLFW delivers events there). Clipboard through GLFW; input-method text arrives as
//   characters (GLFW 3.3 on X11 has no pre-edit and no caret rectangle).
#include <imgui.h>

struct GLFWwindow;
struct GLFWgamepadstate;

// The shell's scroll hook: true takes the wheel event from the UI.
using ImGui_ImplKavoGlfw_ScrollHandler = bool (*)(GLFWwindow* window, double x_offset, double y_offset);

// The menu's key equivalents: offered every key press before the UI sees it; true takes the press, so
// neither its key state nor the character it types reaches the UI (a native menu consumes its key
// equivalents the same way). Process-wide, main thread; null removes it.
using ImGui_ImplKavoGlfw_KeyEquivalentHandler = bool (*)(GLFWwindow* window, int key, int scancode, int mods);

IMGUI_IMPL_API bool ImGui_ImplKavoGlfw_Init(GLFWwindow* window);
IMGUI_IMPL_API void ImGui_ImplKavoGlfw_Shutdown();
IMGUI_IMPL_API void ImGui_ImplKavoGlfw_NewFrame();
// Stored in the current context's layer, which must be initialised; null removes it.
IMGUI_IMPL_API void ImGui_ImplKavoGlfw_SetScrollEventHandler(ImGui_ImplKavoGlfw_ScrollHandler handler);
IMGUI_IMPL_API void ImGui_ImplKavoGlfw_SetKeyEquivalentHandler(ImGui_ImplKavoGlfw_KeyEquivalentHandler handler);
// Whether any event reached the current context since its last NewFrame (frame pacing asks before it
// lowers the rate).
IMGUI_IMPL_API bool ImGui_ImplKavoGlfw_HasQueuedInputEvents();
// The gamepad's buttons and axes as navigation inputs (io.NavInputs layout), for one frame.
IMGUI_IMPL_API void ImGui_ImplKavoGlfw_MapGamepad(const GLFWgamepadstate& state, float* nav_inputs);

// Makes `context` current for the scope's life when it is not null and not current already, and puts
// the one current before back at the end.
class ImGui_ImplKavoGlfw_ContextScope {
 public:
  explicit ImGui_ImplKavoGlfw_ContextScope(ImGuiContext* context);
  ~ImGui_ImplKavoGlfw_ContextScope();
  ImGui_ImplKavoGlfw_ContextScope(const ImGui_ImplKavoGlfw_ContextScope&) = delete;
  ImGui_ImplKavoGlfw_ContextScope& operator=(const ImGui_ImplKavoGlfw_ContextScope&) = delete;

 private:
  ImGuiContext* previous_ = nullptr;
  bool switched_ = false;
};
