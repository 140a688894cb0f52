#pragma once
// The shell's own menus: the application menu with Quit, and the Window menu (Minimize, Zoom, Show All
// and, with the secondary-window feature, its two items). X11 has no global menu bar, so this is a
// model that the UI draws as its main menu bar and extends with the application's menus. Titles,
// checks and enabled states are refreshed every frame from the shell's state; Ctrl+Q and Ctrl+M reach
// their commands through the window's key callback too, so they work before any menu is drawn. A
// shortcut is the letter the keyboard layout gives the key, with Control alone.
#include <string_view>

#include "core/fbstring.h"

namespace kavo::ui {

enum class shell_menu_command {
  none,
  quit,
  minimize,
  zoom,
  show_all,
  toggle_secondary_window,
  toggle_secondary_window_title_bar,
};

struct shell_menu_item {
  fbstring title;
  shell_menu_command command = shell_menu_command::none;
  char key = 0;  // a lower-case letter pressed with Control alone; 0 for none
  bool separator = false;
  bool enabled = true;
  bool checkable = false;
  bool checked = false;
};

struct shell_menu {
  fbstring title;
  fbvector<shell_menu_item> items;
};

struct shell_menu_model {
  fbvector<shell_menu> menus;  // the application menu, then "Window"
};

struct shell_menu_state {
  bool secondary_window_open = false;
  bool secondary_title_bar_hidden = false;
};

shell_menu_model build_shell_menu_model(std::string_view process_name, bool secondary_window_feature);
// Once per frame, before the menus are drawn.
void refresh_shell_menu_model(shell_menu_model& model, const shell_menu_state& state);
// The modifier keys held with a key press, as bits (lock keys are not modifiers and count for nothing).
enum shortcut_modifier : unsigned {
  shortcut_shift = 1u,
  shortcut_control = 2u,
  shortcut_alt = 4u,
  shortcut_super = 8u,
};

// The command of an enabled item whose key is `character`, the text the keyboard layout gives the key
// pressed (one letter, in either case), pressed with Control and no other modifier. The layout decides,
// not the key's place: on a layout that puts "a" where "q" is elsewhere, that key is Ctrl+A. Null, an
// empty text or a longer one is no shortcut.
shell_menu_command shell_menu_command_for_shortcut(const shell_menu_model& model, const char* character,
                                                   unsigned modifiers);

}  // namespace kavo::ui
