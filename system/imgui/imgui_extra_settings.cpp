/*
 * Applies one settings block to the current ImGui context: scale factors, file paths, fonts,
 * palette and style. A context must be current before the call, because the path maps are keyed by
 * it.
 */
#include "core/log/logger.h"
#include "system/imgui/imgui_font_setup.h"
#include "system/imgui/imgui_palette.h"
#include "system/imgui/imgui_utils.h"

namespace ImGui {

float g_ui_scaling = 1.0f;
float g_small_factor = 1.0f;
bool g_use_os_menu = true;
ImVec4 g_docking_empty_bg = empty_space_colour(true);
std::map<ImGuiContext*, kavo::fbstring> g_ini_paths;
std::map<ImGuiContext*, kavo::fbstring> g_log_paths;
std::map<ImGuiContext*, ImFont*> g_condensed_fonts;
std::map<ImGuiContext*, ImFont*> g_bold_fonts;

void InitExtraSettings(const imgui_extra_settings& settings) {
  ImGuiContext* context = GetCurrentContext();
  ImGuiIO& io = GetIO();
  g_small_factor = settings.small_factor;
  g_ui_scaling = settings.ui_scaling;

  // ImGui keeps just the pointer given to IniFilename and LogFilename, so the strings live in
  // these maps; a std::map entry stays where it is when another context adds its own.
  kavo::fbstring& ini = g_ini_paths[context];
  ini = settings.ini_path;
  io.IniFilename = ini.c_str();
  kavo::fbstring& log = g_log_paths[context];
  log = settings.log_path;
  io.LogFilename = log.c_str();
  kavo::core::log()->debug("ImGui config: {}", ini);

  add_ui_fonts(settings);

  ImGuiStyle& style = GetStyle();
  style.Alpha = 1.0f;
  style.FrameRounding = 3.0f;
  apply_ui_palette(style, settings.black_background);
  g_docking_empty_bg = empty_space_colour(settings.black_background);
  style.ScaleAllSizes(1.0f);
  style.FrameBorderSize = 1.0f;

  if (settings.docking) io.ConfigWindowsResizeFromEdges = true;
  g_use_os_menu = settings.use_os_menu;
}

}  // namespace ImGui
