/*
 * Builds the shell's own menus, keeps their titles and check marks current, and turns shortcuts
 * and clicks into actions. Shortcut text is parsed once, when an item is made, and key presses are
 * later matched against the parsed form by a walk over the whole bar. Activating an item either
 * runs its action or leaves its tag in the model's pending_tag, which the menu bridge picks up
 * when the application next describes that item. Shell items have negative tags and bridge items
 * positive ones, so the two cannot be confused.
 */
#include "system/imgui/shell_menu.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/log/logger.h"

namespace kavo::ui {
namespace {

constexpr const char* open_secondary_title = shell_text("Open Secondary Window");
constexpr const char* close_secondary_title = shell_text("Close Secondary Window");
constexpr const char* quit_word = shell_text("Quit");

struct key_name {
  // Lower case, because it is searched for in lower-cased text.
  std::string_view name;
  char key;
};
// Longest first: a name inside another ("slash" in "backslash") must not win.
constexpr key_name key_names[] = {
    {"rightbracket", ']'}, {"graveaccent", '`'}, {"leftbracket", '['}, {"apostrophe", '\''},
    {"backslash", '\\'},   {"semicolon", ';'},   {"period", '.'},      {"equal", '='},
    {"minus", '-'},        {"slash", '/'},       {"comma", ','},       {"tab", '\t'},
};

// Depth-first in menu order, so the first of two items with the same shortcut wins. Modifiers must
// match exactly: Ctrl+Shift+S does not trigger an item bound to Ctrl+S.
const menu_node* find_shortcut(const menu_node& menu, char key, unsigned modifiers) {
  for (const menu_node& node : menu.children) {
    if (node.is_menu) {
      if (const menu_node* found = find_shortcut(node, key, modifiers)) return found;
      continue;
    }
    if (!node.separator && node.enabled && node.shortcut.bound && node.shortcut.key == key &&
        node.shortcut.modifiers == modifiers)
      return &node;
  }
  return nullptr;
}

fbstring shown_text(const shell_menu_state& state, const char* english) {
  return state.text ? fbstring(state.text(english)) : fbstring(english);
}

// Titles are rebuilt from the English text_key rather than from the shown title, so repeated
// refreshes and language changes do not pile up. Entries without a text_key keep their title, as
// the program's menu and the bridge's items must: the bridge compares titles with the
// application's labels every frame.
void refresh_items(menu_node& menu, const shell_menu_state& state) {
  for (menu_node& entry : menu.children) {
    // The key is swapped before the translation below, so the new wording shows in the same
    // refresh.
    if (entry.command == shell_menu_command::toggle_secondary_window)
      entry.text_key = state.secondary_window_open ? close_secondary_title : open_secondary_title;
    if (entry.command == shell_menu_command::toggle_secondary_window_title_bar)
      entry.checked = state.secondary_title_bar_hidden;
    // Tested before text_key, because shell_menu_item also stores the full "Quit <program>" there,
    // and that would be looked up as a single text.
    if (entry.command == shell_menu_command::quit) {
      // "Quit <program>": the program's name is no text to translate.
      const fbstring& name = menu.title;
      entry.title = shown_text(state, quit_word) + " " + name;
    } else if (!entry.text_key.empty()) {
      entry.title = shown_text(state, entry.text_key.c_str());
    }
    if (entry.is_menu) refresh_items(entry, state);
  }
}

menu_node shell_menu(const char* english) {
  menu_node out;
  out.is_menu = true;
  out.title = english;
  out.text_key = english;
  return out;
}

}  // namespace

// Finds modifiers anywhere in the text, in any letter case, and the key after the last '+'. Text
// it cannot bind still yields a result, with bound false, so the menu can show it. "Ctrl+Shift+S"
// gives key 's' with control and shift; "Ctrl+F5" stays unbound because "f5" is neither one
// character nor a listed name.
menu_shortcut parse_menu_shortcut(std::string_view text) {
  menu_shortcut out;
  if (text.empty()) return out;
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
  if (has("ctrl")) out.names |= shortcut_name_control;
  if (has("shift")) out.names |= shortcut_name_shift;
  if (has("alt") || has("opt")) out.names |= shortcut_name_option;
  if (has("cmd")) out.names |= shortcut_name_command;
  // Cmd counts as Control for matching, so "Cmd+Q" and "Ctrl+Q" bind the same keys, while names
  // still records which one was written.
  if ((out.names & (shortcut_name_control | shortcut_name_command)) != 0) out.modifiers |= shortcut_control;
  if ((out.names & shortcut_name_shift) != 0) out.modifiers |= shortcut_shift;
  if ((out.names & shortcut_name_option) != 0) out.modifiers |= shortcut_alt;

  const size_t plus = lower.rfind('+');
  const std::string_view key_part = std::string_view(lower).substr(plus == std::string::npos ? 0 : plus + 1);
  bool recognised = key_part.size() == 1;
  // Provisional: a named key found below replaces it, as in "Ctrl+Comma", where 'a' becomes ','.
  out.key = lower.back();
  for (const key_name& entry : key_names) {
    if (has(entry.name)) {
      out.key = entry.key;
      recognised = recognised || key_part == entry.name;
      break;
    }
  }
  // A key without a modifier is never bound, so a plain "Q" is shown but does not fire while the
  // user types.
  out.bound = recognised && out.modifiers != 0;
  if (!recognised)
    kavo::core::log()->debug("parse_menu_shortcut: \"{}\" names no key the menu can bind; shown only", text);
  return out;
}

void menu_node::insert_at(size_t index, menu_node node) {
  // An index past the end is clamped and appends: index 5 in a menu of two items inserts at 2.
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(std::min(index, children.size())), std::move(node));
}
void menu_node::append(menu_node node) { children.push_back(std::move(node)); }
void menu_node::remove_at(size_t index) {
  if (index < children.size()) children.erase(children.begin() + static_cast<std::ptrdiff_t>(index));
}

// Command value 0 gives -100 and 3 gives -103, which stays clear of the bridge's tags, counted
// from 1, and of -1, which marks no pending click.
int64_t shell_menu_tag(shell_menu_command command) { return -100 - static_cast<int64_t>(command); }

menu_node shell_menu_item(std::string_view title, shell_menu_command command, std::string_view shortcut) {
  menu_node out;
  out.title = fbstring(title);
  out.text_key = fbstring(title);
  out.command = command;
  out.tag = shell_menu_tag(command);
  out.shortcut_text = fbstring(shortcut);
  out.shortcut = parse_menu_shortcut(shortcut);
  return out;
}

menu_node menu_separator() {
  menu_node out;
  out.separator = true;
  return out;
}

// The order of the bar is relied on elsewhere: the bridge starts counting after the application
// menu at index 0 and expects the Window menu to come last, with its own menus between them.
shell_menu_model build_shell_menu_model(std::string_view process_name, bool secondary_window_feature) {
  menu_node application;
  application.is_menu = true;
  application.title = fbstring(process_name);
  application.append(shell_menu_item(std::string(quit_word) + " " + std::string(process_name), shell_menu_command::quit, "Ctrl+Q"));

  menu_node window = shell_menu(shell_text("Window"));
  window.append(shell_menu_item(shell_text("Minimize"), shell_menu_command::minimize, "Ctrl+M"));
  window.append(shell_menu_item(shell_text("Zoom"), shell_menu_command::zoom));
  window.append(shell_menu_item(shell_text("Show All"), shell_menu_command::show_all));
  if (secondary_window_feature) {
    window.append(menu_separator());
    window.append(shell_menu_item(open_secondary_title, shell_menu_command::toggle_secondary_window));
    window.append(shell_menu_item(shell_text("Hide Secondary Window Title Bar"), shell_menu_command::toggle_secondary_window_title_bar));
    // Applies to the title bar item just appended, so nothing may be appended in between.
    window.children.back().checkable = true;
  }
  shell_menu_model model;
  model.bar.is_menu = true;
  model.bar.append(std::move(application));
  model.bar.append(std::move(window));
  return model;
}

void refresh_shell_menu_model(shell_menu_model& model, const shell_menu_state& state) { refresh_items(model.bar, state); }

const menu_node* shortcut_item(const shell_menu_model& model, const char* character, unsigned modifiers) {
  constexpr unsigned held_mask = shortcut_shift | shortcut_control | shortcut_alt | shortcut_super;
  if (character == nullptr || character[0] == '\0' || character[1] != '\0') return nullptr;
  const auto c = static_cast<unsigned char>(character[0]);
  // ASCII only: a byte of a longer UTF-8 character never stands for one.
  if (c >= 0x80) return nullptr;
  // Letters are folded to match the parsed keys: 'S' typed with Control and Shift finds
  // "Ctrl+Shift+S". Bits outside the four modifiers are dropped so that they cannot spoil the
  // exact comparison.
  return find_shortcut(model.bar, static_cast<char>(std::tolower(c)), modifiers & held_mask);
}

// An action takes precedence over the tag. There is one pending slot, so a second choice made
// before the bridge reads the first replaces it. Since an action may change the model, pass a copy
// of the item, as the bridge's draw_bar does.
void activate_menu_item(shell_menu_model& model, const menu_node& item) {
  if (item.action) {
    item.action();
    return;
  }
  if (item.tag > 0) model.pending_tag = item.tag;
}

}  // namespace kavo::ui
