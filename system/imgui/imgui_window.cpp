/*
 * Runs one window's Dear ImGui context through its life, with one function for each stage. The
 * context is created first and then attached to its window; after that each frame is a begin and
 * render pair with the application's drawing in between. Dear ImGui works on whichever context is
 * current, so the frame and shutdown functions select theirs before they touch any UI state, which
 * lets several windows take turns on one thread.
 */
#include "system/imgui/imgui_window.h"

#include "system/backends/gl_render_pass_objects.h"
#include "system/backends/kavo_imgui_impl_glfw.h"
#include "system/fonts/font_data.h"
#include "system/imgui/imgui_utils.h"

namespace kavo::ui {

ImGuiContext* create_window_ui(const window_ui_desc& desc) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGui::StyleColorsDark();
  if (!ImGui_ImplKavoGL_Init()) {
    ImGui::DestroyContext(context);
    return nullptr;
  }

  ImGui::imgui_extra_settings settings;
  settings.ini_path = desc.ini_path;
  settings.log_path = desc.log_path;
  settings.docking = true;
  if (desc.polish_font) {
    settings.polish_font_data = kavo::Helvetica_Regular_pl_ttf_data();
    settings.polish_font_size = static_cast<int>(kavo::Helvetica_Regular_pl_ttf_size());
  }
  if (desc.cjk_font) {
    // The atlas owns and frees the copy.
    const size_t size = kavo::font_data_arial_unicode::get_size();
    if (size > 0) {
      auto* buffer = static_cast<unsigned char*>(IM_ALLOC(size));
      // A failed read frees the buffer here and leaves the CJK size at 0, so the context still
      // starts, only without that face.
      if (kavo::font_data_arial_unicode::get_data(buffer)) {
        settings.cjk_font_data = buffer;
        settings.cjk_font_size = static_cast<int>(size);
      } else {
        IM_FREE(buffer);
      }
    }
    settings.cjk_glyph_text = desc.cjk_glyph_text;
  }
  settings.small_factor = desc.small_factor;
  settings.black_background = desc.black_background;
  settings.ui_scaling = desc.ui_scaling > 0.5f ? desc.ui_scaling : 1.0f;
  settings.use_os_menu = desc.use_os_menu;
  ImGui::InitExtraSettings(settings);
  return context;
}

bool attach_window_ui(ImGuiContext* context, GLFWwindow* window) {
  ImGui_ImplKavoGlfw_ContextScope scope(context);
  return ImGui_ImplKavoGlfw_Init(window);
}

void begin_window_ui_frame(ImGuiContext* context, const ImGui_ImplKavoGL_Target& target) {
  ImGui::SetCurrentContext(context);
  ImGui_ImplKavoGL_NewFrame(target);
  // A context with no platform data has no GLFW layer attached and skips that step.
  // ImGui::NewFrame comes last because it consumes the input and display state the backends fill
  // in.
  if (ImGui::GetIO().BackendPlatformUserData != nullptr) ImGui_ImplKavoGlfw_NewFrame();
  ImGui::NewFrame();
}

void render_window_ui(ImGuiContext* context, kavo::system::gl_command_buffer* command_buffer,
                      const ImGui_ImplKavoGL_Target& target) {
  ImGui::SetCurrentContext(context);
  ImGui::Render();
  // The clear has to precede the draw data, or it would wipe the UI. With texture 0 there is
  // nothing to clear, but the draw data still goes to the renderer.
  if (target.texture != 0) {
    const ImVec4& c = ImGui::g_docking_empty_bg;
    const float colour[4] = {c.x, c.y, c.z, c.w};
    kavo::system::clear_colour_texture(target.texture, colour);
  }
  ImGui_ImplKavoGL_RenderDrawData(ImGui::GetDrawData(), command_buffer, target);
}

// The backends shut down while their context is still alive and current, so DestroyContext must
// stay last. Null is accepted, which covers a create_window_ui that failed.
void destroy_window_ui(ImGuiContext* context) {
  if (context == nullptr) return;
  ImGui::SetCurrentContext(context);
  ImGui_ImplKavoGlfw_Shutdown();
  ImGui_ImplKavoGL_Shutdown();
  ImGui::DestroyContext(context);
}

ImGui_ImplKavoGL_Target drawable_target(const kavo::system::gl_drawable& drawable) {
  return {drawable.texture, drawable.pixel_format, drawable.width, drawable.height, 1};
}

}  // namespace kavo::ui
