#include "system/app_linux_gl/shell_state.h"

namespace kavo::shell {
namespace {

struct owned_texts {
  fbstring title;
  fbstring log_path;
  fbstring imgui_log_path;
  fbstring imgui_ini_path;
  fbstring cjk_glyph_text;
};
owned_texts g_app_texts;

// A null text stays null: the log path's null means "no log file".
const char* keep(fbstring& storage, const char* text) {
  if (text == nullptr) return nullptr;
  storage = text;
  return storage.c_str();
}

}  // namespace

app* g_application = nullptr;
app_settings g_app_settings;
GLFWwindow* g_main_wnd = nullptr;
color::x11_window_ref g_main_wnd_ref;
GLFWwindow* g_secondary_wnd = nullptr;
color::x11_window_ref g_secondary_wnd_ref;
std::atomic<bool> g_quit_requested{false};
bool g_window_interaction_active = false;
bool g_stay_on_top = false;
bool g_fullscreen = false;
uint64_t g_current_frame = 0;
fbvector<fbstring> g_app_args;
fbstring g_url_params;
bool g_app_shutting_down = false;
int g_requested_preview_colorspace = 2;
double g_execution_duration_ms = 0.0;

void store_app_settings(const app_settings& settings) {
  g_app_settings = settings;
  g_app_settings.title = keep(g_app_texts.title, settings.title);
  g_app_settings.log_path = keep(g_app_texts.log_path, settings.log_path);
  g_app_settings.imgui_log_path = keep(g_app_texts.imgui_log_path, settings.imgui_log_path);
  g_app_settings.imgui_ini_path = keep(g_app_texts.imgui_ini_path, settings.imgui_ini_path);
  g_app_settings.cjk_glyph_text = keep(g_app_texts.cjk_glyph_text, settings.cjk_glyph_text);
}

void reset_shell_state() {
  g_application = nullptr;
  g_main_wnd = nullptr;
  g_main_wnd_ref = {};
  g_secondary_wnd = nullptr;
  g_secondary_wnd_ref = {};
  g_quit_requested = false;
  g_window_interaction_active = false;
  g_stay_on_top = false;
  g_fullscreen = false;
  g_current_frame = 0;
  g_url_params.clear();
  g_app_shutting_down = false;
  g_execution_duration_ms = 0.0;
}

}  // namespace kavo::shell
