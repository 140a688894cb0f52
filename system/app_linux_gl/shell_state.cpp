/*
 * Holds the one shell state object and sets or clears its fields around a run. Stored settings
 * point into strings kept here, so those pointers hold until the next store changes the strings.
 */
#include "system/app_linux_gl/shell_state.h"

#include "system/app_linux_gl/view_controller.h"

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

shell_state g_shell;

void store_app_settings(const app_settings& settings) {
  app_settings& stored = g_shell.main_thread.g_app_settings;
  // The plain copy brings over the caller's own pointers, so the five assignments below must
  // follow it.
  stored = settings;
  stored.title = keep(g_app_texts.title, settings.title);
  stored.log_path = keep(g_app_texts.log_path, settings.log_path);
  stored.imgui_log_path = keep(g_app_texts.imgui_log_path, settings.imgui_log_path);
  stored.imgui_ini_path = keep(g_app_texts.imgui_ini_path, settings.imgui_ini_path);
  stored.cjk_glyph_text = keep(g_app_texts.cjk_glyph_text, settings.cjk_glyph_text);
}

// Puts back run-time fields only: the settings, both controllers, the menu model, g_app_args and
// the requested colour space stay as they are.
void reset_shell_state() {
  shell_state::main_thread_state& main = g_shell.main_thread;
  main.g_application = nullptr;
  main.g_main_wnd = nullptr;
  main.g_main_wnd_ref = {};
  main.g_secondary_wnd = nullptr;
  main.g_secondary_wnd_ref = {};
  main.g_window_interaction_active = false;
  main.g_stay_on_top = false;
  main.g_fullscreen = false;
  main.g_url_params.clear();
  main.g_app_shutting_down = false;
  main.g_execution_duration_ms = 0.0;
  g_shell.frame.g_current_frame = 0;
  g_shell.any_thread.g_quit_requested = false;
}

}  // namespace kavo::shell
