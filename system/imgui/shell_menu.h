#pragma once
// The menu bar's model. X11 has no global menu bar, so the shell keeps the menus here and the UI draws
// them as a Dear ImGui main menu bar inside the window: the shell's application menu (Quit) first, the
// menus the application describes every frame through the menu bridge (ImGui::Os*, menu_bridge/) next,
// the shell's Window menu after them and a described Help menu last. Titles, checks and enabled states
// of the shell's items are refreshed every frame from the shell's state.
//
// Shortcuts: each item keeps the text it shows ("Ctrl+Q", "Cmd+Shift+T") and the key and modifiers
// parsed from it. The window's key callback offers every key press to the model before the UI sees it,
// as a native menu takes its key equivalents first, so shortcuts work in frames that draw no bar too.
// A key is the character the keyboard layout gives it (Ctrl+Q is the key labelled Q on any layout);
// Command and Control both mean Control, Option means Alt. A shortcut without a modifier is never
// bound: a bare letter belongs to the application's own keys.
#include <cstdint>
#include <functional>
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

// The modifier keys held with a key press, as bits (GLFW's; lock keys are not modifiers and count for
// nothing).
enum shortcut_modifier : unsigned {
  shortcut_shift = 1u,
  shortcut_control = 2u,
  shortcut_alt = 4u,
  shortcut_super = 8u,
};

// The modifier names a shortcut text can hold.
enum shortcut_name : unsigned {
  shortcut_name_control = 1u,  // "ctrl"
  shortcut_name_shift = 2u,    // "shift"
  shortcut_name_option = 4u,   // "alt" or "opt"
  shortcut_name_command = 8u,  // "cmd"
};

struct menu_shortcut {
  unsigned names = 0;      // shortcut_name bits found in the text
  char key = 0;            // the key character (lower case, '\t' for "tab"); 0 for no text
  unsigned modifiers = 0;  // shortcut_modifier bits the key must be pressed with
  // Whether a key press can trigger it: a key part of one character or a listed name, and a modifier.
  bool bound = false;
};

// The text lower-cased; the modifier names are substrings anywhere in it. The key is the first listed
// key name the text contains, longest names first ("backslash" before "slash"), or else its last
// character. A key part (after the last "+") that is neither one character nor a listed name
// ("Cmd+Plus", "Ctrl+F5", "Esc") keeps that last character but is not bound.
menu_shortcut parse_menu_shortcut(std::string_view text);

// One node of the model: a menu (is_menu, its items in children), an item or a separator.
struct menu_node {
  fbstring title;
  // The shell's menus and items: the English text the title is looked up from at every refresh (see
  // shell_menu_state::text); empty for described ones, whose titles come translated.
  fbstring text_key;
  // Described items: 1, 2, ... in the order the bridge built them (restarting with every rebuild).
  // The shell's items: shell_menu_tag of their command. Menus: 0.
  int64_t tag = 0;
  bool enabled = true;
  bool checkable = false;
  bool checked = false;
  bool separator = false;
  bool is_menu = false;
  fbstring shortcut_text;
  menu_shortcut shortcut;
  shell_menu_command command = shell_menu_command::none;
  std::function<void()> action;  // the shell's items; a described item reports its click instead
  fbvector<menu_node> children;

  size_t count() const { return children.size(); }
  menu_node& item_at(size_t index) { return children[index]; }
  const menu_node& item_at(size_t index) const { return children[index]; }
  void insert_at(size_t index, menu_node node);
  void append(menu_node node);
  void remove_at(size_t index);
};

struct shell_menu_model {
  menu_node bar;  // the application menu, the described menus, "Window", a described Help menu
  // The tag of a described item clicked or triggered by its shortcut and not yet reported; -1 none.
  int64_t pending_tag = -1;
};

struct shell_menu_state {
  bool secondary_window_open = false;
  bool secondary_title_bar_hidden = false;
  // The application's text for one of the shell's English texts; null keeps them English.
  std::function<const char*(const char*)> text;
};

// Marks one of the shell's menu texts, which the application translates (kavo::app::shell_menu_text):
// returns `english` unchanged, and the application's catalogue check reads the texts it marks.
constexpr const char* shell_text(const char* english) { return english; }

int64_t shell_menu_tag(shell_menu_command command);
menu_node shell_menu_item(std::string_view title, shell_menu_command command, std::string_view shortcut = {});
menu_node menu_separator();

shell_menu_model build_shell_menu_model(std::string_view process_name, bool secondary_window_feature);
// Once per frame, before the menus are drawn.
void refresh_shell_menu_model(shell_menu_model& model, const shell_menu_state& state);

// The enabled, bound item whose key is `character` (the text the layout gives the key pressed: one
// character in either case, or "\t") pressed with exactly its modifiers; null when none. Null, an empty
// text or a longer one is no shortcut.
const menu_node* shortcut_item(const shell_menu_model& model, const char* character, unsigned modifiers);
// What a click on the item does: its action when it has one, otherwise the click is kept for the
// bridge to report.
void activate_menu_item(shell_menu_model& model, const menu_node& item);

}  // namespace kavo::ui
