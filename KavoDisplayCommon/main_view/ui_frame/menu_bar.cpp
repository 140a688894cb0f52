// The menu bar, described every frame into the shell's menu model (system/imgui/menu_bridge): View,
// the Developer menu while show_tester is set, and Help, which the model puts after the shell's Window
// menu. "Esc" is only the text shown beside "Fullscreen preview": handle_keys reads the key.
#include <imgui.h>

#include "KavoDisplayCommon/config/config_utils.h"
#include "KavoDisplayCommon/main_view/main_view.h"
#include "KavoDisplayCommon/main_view/ui_frame/language_switch.h"
#include "KavoDisplayCommon/translations/translations.h"
#include "KavoDisplayCommon/updater_entry/updater_entry.h"
#include "system/app/app.h"
#include "system/imgui/menu_bridge/os_menu.h"

namespace kd {
namespace {

const char* menu_text(const char* english) { return locale_pgettext(nullptr, english); }

void draw_language_menu(std::optional<kavo::fbstring>& current_lang) {
  if (!ImGui::OsBeginMenu(menu_text("Language (requires restart)"))) return;
  if (!current_lang) current_lang = ConfigUtils::read_kavo_display_ofx_config().language;
  for (const auto& [name, locale] : s_languages) {
    if (ImGui::OsMenuItem(name, nullptr, *current_lang == locale)) {
      switch_lang(locale);
      current_lang = kavo::fbstring(locale);
    }
  }
  ImGui::OsEndMenu();
}

}  // namespace

void MainView::draw_menu(kavo::app& app) {
  // Before the items: the shell's state may have changed from its own keys or the window manager.
  ui.stay_on_top = app.is_stay_on_top();
  ui.fullscreen = app.is_fullscreen();
  if (!ImGui::OsBeginMainMenuBar()) return;
  if (ImGui::OsBeginMenu(menu_text("View"))) {
    if (ImGui::OsMenuItem(menu_text("Fullscreen preview"), "Esc", settings.view_mode == 1)) toggle_fullscreen_preview();
    if (ImGui::OsMenuItem(menu_text("Advanced settings..."))) ui.advanced_open = true;
    ImGui::OsSeparator();
    if (ImGui::OsMenuItem(menu_text("Stay on top"), nullptr, ui.stay_on_top)) app.toggle_stay_on_top();
    if (ImGui::OsMenuItem(menu_text("Full Screen"), nullptr, ui.fullscreen)) app.toggle_fullscreen();
    draw_language_menu(ui.current_lang);
    ImGui::OsEndMenu();
  }
  if (settings.show_tester && ImGui::OsBeginMenu(menu_text("Developer"))) {
    ImGui::OsMenuItem("Tester", nullptr, &ui.tester_open);
    ImGui::OsEndMenu();
  }
  if (ImGui::OsBeginMenu(menu_text("Help"), true, true)) {
    if (ImGui::OsMenuItem(menu_text("About"))) ui.about_open = true;
    // Disabled while a check runs: its answer is on the way.
    if (ImGui::OsMenuItem(menu_text("Check for updates..."), nullptr, false, !UpdaterEntry::checking())) check_for_updates();
    if (ImGui::OsMenuItem(menu_text("Open logs..."))) open_log_folder();
    ImGui::OsEndMenu();
  }
  ImGui::OsEndMainMenuBar();
}

}  // namespace kd
