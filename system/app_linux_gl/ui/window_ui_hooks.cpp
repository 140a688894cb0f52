#include "system/app_linux_gl/ui/window_ui_hooks.h"

#include <epoxy/gl.h>
#include <imgui.h>

#include "system/backends/gl_render_pass_objects.h"
#include "system/backends/kavo_imgui_impl_glfw.h"

namespace kavo::shell {
namespace {

void clear_to_opaque_black(const ImGui_ImplKavoGL_Target& target) {
  if (target.texture == 0) return;
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  system::clear_colour_texture(target.texture, black);
}

window_ui_hooks& hooks_in_use() {
  static window_ui_hooks hooks = dear_imgui_window_ui();
  return hooks;
}

}  // namespace

window_ui_hooks dear_imgui_window_ui() {
  window_ui_hooks hooks;
  hooks.create = [](const ui::window_ui_desc& desc) { return ui::create_window_ui(desc); };
  // A window whose context could not be made (no renderer) runs without a UI.
  hooks.attach = [](ImGuiContext* context, GLFWwindow* window) {
    if (context != nullptr) ui::attach_window_ui(context, window);
  };
  hooks.begin_frame = [](ImGuiContext* context, const ImGui_ImplKavoGL_Target& target) {
    if (context != nullptr) ui::begin_window_ui_frame(context, target);
  };
  hooks.render = [](ImGuiContext* context, system::gl_command_buffer* buffer, const ImGui_ImplKavoGL_Target& target) {
    if (context != nullptr) {
      ui::render_window_ui(context, buffer, target);
    } else {
      clear_to_opaque_black(target);
    }
    return true;
  };
  hooks.destroy = [](ImGuiContext* context) { ui::destroy_window_ui(context); };
  hooks.has_active_interaction = [](ImGuiContext* context) {
    if (context == nullptr) return false;
    ImGui_ImplKavoGlfw_ContextScope scope(context);
    const ImGuiIO& io = ImGui::GetIO();
    return io.WantTextInput || ImGui::IsAnyItemActive() || ImGui_ImplKavoGlfw_HasQueuedInputEvents();
  };
  hooks.frame_duration = [](ImGuiContext* context) {
    if (context == nullptr) return 0.0;
    ImGui_ImplKavoGlfw_ContextScope scope(context);
    const float rate = ImGui::GetIO().Framerate;
    // Before the first measured frame the rate is 0: no division by it.
    return rate > 0.0f ? 1.0 / static_cast<double>(rate) : 0.0;
  };
  return hooks;
}

window_ui_hooks& window_ui() { return hooks_in_use(); }

void set_window_ui(window_ui_hooks hooks) { hooks_in_use() = std::move(hooks); }

bool render_window_ui_or_clear(ImGuiContext* context, system::gl_command_buffer* command_buffer,
                               const system::gl_drawable& target) {
  if (window_ui().render) return window_ui().render(context, command_buffer, ui::drawable_target(target));
  // Through the target's framebuffer: a framebuffer clear is far cheaper than a texture clear on
  // software GL, and costs the same elsewhere.
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  glClearNamedFramebufferfv(target.framebuffer, GL_COLOR, 0, black);
  return true;
}

}  // namespace kavo::shell
