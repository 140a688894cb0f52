// The operations of kavo::app on the shell's process-wide state.
#include <GLFW/glfw3.h>

#include "core/folders/app_folders.h"
#include "core/fs/file_status.h"
#include "core/fs/path_parts.h"
#include "core/log/logger.h"
#include "system/app/app.h"
#include "system/app_linux_gl/run/settings_resolution.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/ui/window_ui_hooks.h"
#include "system/app_linux_gl/view_controller.h"
#include "system/app_linux_gl/windows/preview_colorspace.h"
#include "system/gpu/resource_id.h"

namespace kavo {

// Only sets a flag: run_requested_closes turns it into the main window's close request after the
// turn's frames. The call does not wake the loop, so a sleeping turn may first wait out up to 100
// ms.
void app::quit() {
  core::log()->info("app::quit: the main window closes after this turn");
  shell::g_shell.any_thread.g_quit_requested = true;
}

const char* app::backend_version() const { return "Linux::OpenGL"; }

// From the main window's UI, which measures its frame rate; 0 before it has measured one.
double app::get_frame_duration() const {
  // Both are needed: the controller supplies the UI context to measure, and the hook may not be
  // set.
  if (shell::g_shell.main_thread.g_main_controller == nullptr || !shell::window_ui().frame_duration) return 0.0;
  return shell::window_ui().frame_duration(shell::g_shell.main_thread.g_main_controller->ui_context);
}

double app::execution_time_ms() { return shell::g_shell.main_thread.g_execution_duration_ms; }

uint64_t app::get_frame_count() const { return shell::g_shell.frame.g_current_frame; }

int app::get_pixel_fmt() {
  // EDR needs the half-float format, which can hold values above 1.0; otherwise 8 bits per channel
  // are enough.
  return shell::g_shell.main_thread.g_app_settings.edr ? system::texture::RGBA16F : system::texture::BGRA8;
}

void app::set_colorspace(int colorspace) {
  shell::shell_state::main_thread_state& state = shell::g_shell.main_thread;
  // The resolved value is stored rather than the argument, so the state and both windows get the
  // same colorspace.
  state.g_requested_preview_colorspace = shell::resolve_colorspace(colorspace);
  shell::apply_preview_colorspace(state.g_main_wnd, state.g_requested_preview_colorspace);
  shell::apply_preview_colorspace(state.g_secondary_wnd, state.g_requested_preview_colorspace);
}

// X11 displays are SDR: every screen reports a headroom of 1.0.
bool app::get_current_edr_info(edr_info& info) {
  // Without a main window or a connected monitor the result is false and info keeps the caller's
  // values.
  if (shell::g_shell.main_thread.g_main_wnd == nullptr) return false;
  int count = 0;
  if (glfwGetMonitors(&count) == nullptr || count == 0) return false;
  info.max_potential = 1.0f;
  info.max_reference = 1.0f;
  info.max_current = 1.0f;
  return true;
}

// Returns true even with no monitor connected; the caller then finds an empty list, since old
// entries are cleared first.
bool app::get_all_edr_info(fbvector<edr_info>& infos) {
  infos.clear();
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  for (int i = 0; monitors != nullptr && i < count; ++i) {
    // The video mode serves the log line only, so a monitor without one is logged as 0x0 and still
    // gets its entry.
    const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
    const int width = mode != nullptr ? mode->width : 0;
    const int height = mode != nullptr ? mode->height : 0;
    core::log()->debug("EDR info: Screen {}: width: {}, height: {}, EDR: {}, ref: {}, pot: {}", i, width, height, 1.0f,
                       1.0f, 1.0f);
    infos.push_back({1.0f, 1.0f, 1.0f, i});
  }
  return true;
}

void* app::get_window_handle() const {
  // Hands out the address of the shell's own window reference, not the GLFWwindow pointer; the
  // caller must not free it. Null means there is no main window.
  return shell::g_shell.main_thread.g_main_wnd != nullptr ? &shell::g_shell.main_thread.g_main_wnd_ref : nullptr;
}

// The pair is always null here, so callers get no context to share.
std::pair<void*, void*> app::get_shared_ctx() { return {nullptr, nullptr}; }

// Returns a reference into the shell's state, unlike get_app_url_args, which returns a string of
// its own.
const fbvector<fbstring>& app::get_app_args() const { return shell::g_shell.main_thread.g_app_args; }

fbstring app::get_app_url_args() const { return shell::g_shell.main_thread.g_url_params; }

fbstring app::get_resource_url_linux(const fbstring& name) {
  const fbstring executable_dir = core::utils::get_executable_dir();
  // An empty result means that the executable's folder is unknown or no name was given. For a
  // program in /opt/x/bin and the name a.png, the path built below is
  // /opt/x/bin/../share/kavodisplay/a.png.
  if (executable_dir.empty() || name.empty()) return {};
  // bin/../share/kavodisplay when installed; in the build tree the same layout beside the programs'
  // folders.
  return fs::canonical_if_exists(fs::combine(executable_dir, "..", "share", "kavodisplay", name));
}

}  // namespace kavo
