#include "system/imgui/shell_menu.h"

#include <cctype>

namespace kavo::ui {
namespace {

constexpr const char* open_secondary_title = "Open Secondary Window";
constexpr const char* close_secondary_title = "Close Secondary Window";

shell_menu_item item(const char* title, shell_menu_command command, char key = 0) {
  shell_menu_item out;
  out.title = title;
  out.command = command;
  out.key = key;
  return out;
}

}  // namespace

shell_menu_model build_shell_menu_model(std::string_view process_name, bool secondary_window_feature) {
  shell_menu application;
  application.title = fbstring(process_name);
  application.items.push_back(item("", shell_menu_command::quit, 'q'));
  application.items.back().title = "Quit " + fbstring(process_name);

  shell_menu window;
  window.title = "Window";
  window.items.push_back(item("Minimize", shell_menu_command::minimize, 'm'));
  window.items.push_back(item("Zoom", shell_menu_command::zoom));
  window.items.push_back(item("Show All", shell_menu_command::show_all));
  if (secondary_window_feature) {
    shell_menu_item separator;
    separator.separator = true;
    window.items.push_back(separator);
    window.items.push_back(item(open_secondary_title, shell_menu_command::toggle_secondary_window));
    window.items.push_back(item("Hide Secondary Window Title Bar", shell_menu_command::toggle_secondary_window_title_bar));
    window.items.back().checkable = true;
  }
  return {{application, window}};
}

void refresh_shell_menu_model(shell_menu_model& model, const shell_menu_state& state) {
  for (shell_menu& menu : model.menus) {
    for (shell_menu_item& entry : menu.items) {
      if (entry.command == shell_menu_command::toggle_secondary_window)
        entry.title = state.secondary_window_open ? close_secondary_title : open_secondary_title;
      if (entry.command == shell_menu_command::toggle_secondary_window_title_bar)
        entry.checked = state.secondary_title_bar_hidden;
    }
  }
}

shell_menu_command shell_menu_command_for_shortcut(const shell_menu_model& model, const char* character,
                                                   unsigned modifiers) {
  constexpr unsigned held_mask = shortcut_shift | shortcut_control | shortcut_alt | shortcut_super;
  if ((modifiers & held_mask) != shortcut_control) return shell_menu_command::none;
  if (character == nullptr || character[0] == '\0' || character[1] != '\0') return shell_menu_command::none;
  const auto letter = static_cast<unsigned char>(character[0]);
  // ASCII letters only: a byte of a longer UTF-8 character never stands for one.
  if (!std::isalpha(letter) || letter >= 0x80) return shell_menu_command::none;
  const char wanted = static_cast<char>(std::tolower(letter));
  for (const shell_menu& menu : model.menus) {
    for (const shell_menu_item& entry : menu.items) {
      if (entry.key == wanted && entry.enabled && !entry.separator) return entry.command;
    }
  }
  return shell_menu_command::none;
}

}  // namespace kavo::ui
