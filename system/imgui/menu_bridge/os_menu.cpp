#include "system/imgui/menu_bridge/os_menu.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "system/imgui/imgui_utils.h"
#include "system/imgui/ui_widgets/ui_locator.h"

namespace ImGui {
namespace {

using kavo::ui::menu_node;

struct MenuState {
  menu_node* menu = nullptr;
  int64_t index = 0;  // items and submenus the frame has visited in this menu so far
};

// The bridge's state between calls; main thread only.
struct bridge_state {
  kavo::ui::shell_menu_model* model = nullptr;
  std::vector<MenuState> menus;  // element 0: the bar
  int64_t current_tag = 1;
  bool built = false;      // false: this frame builds what it visits; true: it only verifies
  bool clear = false;      // the description no longer matches: the rest of the frame does nothing
  bool has_help_menu = false;
  int64_t window_menu_index = 0;
  OsMenuItemRectHook item_rect_hook;
};

bridge_state& bridge() {
  static bridge_state state;
  return state;
}

bool model_on() { return g_use_os_menu && bridge().model != nullptr && !bridge().menus.empty(); }

// A view, not a copy: verifying frames compare titles without allocating.
std::string_view visible_title(const char* label) {
  const char* end = FindRenderedTextEnd(label);
  return std::string_view(label, static_cast<size_t>(end - label));
}

void report_rect(const menu_node& node) {
  if (bridge().item_rect_hook) bridge().item_rect_hook(node, ImRect(GetItemRectMin(), GetItemRectMax()));
  ui::locate_last_item(node.title.c_str());
}

// Draws one menu's items; the item clicked, if any, is left in `clicked` to act on after drawing.
void draw_items(const menu_node& menu, const menu_node*& clicked) {
  int n = 0;
  for (const menu_node& node : menu.children) {
    PushID(n++);
    if (node.separator) {
      Separator();
    } else if (node.is_menu) {
      const bool open = BeginMenu(node.title.c_str(), node.enabled);
      report_rect(node);
      if (open) {
        draw_items(node, clicked);
        EndMenu();
      }
    } else {
      const char* shortcut = node.shortcut_text.empty() ? nullptr : node.shortcut_text.c_str();
      if (MenuItem(node.title.c_str(), shortcut, node.checked, node.enabled)) clicked = &node;
      report_rect(node);
    }
    PopID();
  }
}

void draw_bar(kavo::ui::shell_menu_model& model) {
  if (!BeginMainMenuBar()) return;
  const menu_node* clicked = nullptr;
  draw_items(model.bar, clicked);
  EndMainMenuBar();
  if (clicked != nullptr) {
    const menu_node item = *clicked;  // an action may change the model
    kavo::ui::activate_menu_item(model, item);
  }
}

// Leaves the application menu and the Window menu.
void remove_built_menus() {
  bridge_state& b = bridge();
  menu_node& bar = b.model->bar;
  if (b.has_help_menu) {
    while (static_cast<int64_t>(bar.count()) > b.window_menu_index + 1) bar.remove_at(bar.count() - 1);
  }
  while (bar.count() >= 3) bar.remove_at(1);
  // Tags restart at 1 with the rebuild: a click still pending would fire another item.
  b.model->pending_tag = -1;
}

}  // namespace

void OsMenuInitialize(kavo::ui::shell_menu_model& model) {
  bridge_state& b = bridge();
  b.model = &model;
  b.menus.assign(1, MenuState{&model.bar, 0});
  b.current_tag = 1;
  b.built = b.clear = b.has_help_menu = false;
  b.window_menu_index = 0;
}

void OsMenuShutDown() {
  bridge_state& b = bridge();
  b.menus.clear();
  b.model = nullptr;
}

bool get_use_os_menu() { return g_use_os_menu; }

void OsMenuSetItemRectHook(OsMenuItemRectHook hook) { bridge().item_rect_hook = std::move(hook); }

bool OsBeginMainMenuBar() {
  if (!model_on()) return BeginMainMenuBar();
  bridge_state& b = bridge();
  b.menus.resize(1);
  b.menus[0].index = 1;  // after the application menu
  b.current_tag = 1;
  return true;
}

void OsEndMainMenuBar() {
  if (!model_on()) {
    EndMainMenuBar();
    return;
  }
  bridge_state& b = bridge();
  b.built = true;
  // The Window menu is the one item of the bar the frame does not count.
  const bool complete = !b.clear && static_cast<int64_t>(b.model->bar.count()) == b.menus[0].index + 1;
  if (!complete) {
    remove_built_menus();
    b.clear = b.built = b.has_help_menu = false;
  }
  b.menus.resize(1);
  draw_bar(*b.model);
}

bool OsBeginMenu(const char* label, bool enabled, bool help_menu) {
  if (!model_on()) return BeginMenu(label, enabled);
  bridge_state& b = bridge();
  if (b.clear) return false;
  MenuState& current = b.menus.back();
  const int64_t k = current.index++;
  const int64_t p = help_menu ? k + 1 : k;
  if (help_menu) b.has_help_menu = true;
  const std::string_view title = visible_title(label);
  if (!b.built) {
    if (help_menu) b.window_menu_index = k;
    menu_node submenu;
    submenu.is_menu = true;
    submenu.title = kavo::fbstring(title);
    current.menu->insert_at(static_cast<size_t>(p), std::move(submenu));
  }
  if (p >= static_cast<int64_t>(current.menu->count()) || current.menu->item_at(static_cast<size_t>(p)).title != title) {
    b.clear = true;
    return false;
  }
  menu_node& item = current.menu->item_at(static_cast<size_t>(p));
  item.enabled = enabled;
  b.menus.push_back(MenuState{&item, 0});
  return true;
}

void OsEndMenu() {
  if (!model_on()) {
    EndMenu();
    return;
  }
  bridge_state& b = bridge();
  if (b.menus.size() < 2) return;  // an end without its begin: nothing of ours is open
  const MenuState& current = b.menus.back();
  if (static_cast<int64_t>(current.menu->count()) != current.index) b.clear = true;
  b.menus.pop_back();
}

bool OsMenuItem(const char* label, const char* shortcut, bool selected, bool enabled) {
  if (!model_on()) return MenuItem(label, shortcut, selected, enabled);
  bridge_state& b = bridge();
  if (b.clear) return false;
  MenuState& current = b.menus.back();
  const int64_t i = current.index++;
  const std::string_view title = visible_title(label);
  if (!b.built) {
    menu_node item;
    item.title = kavo::fbstring(title);
    item.tag = b.current_tag++;
    if (shortcut != nullptr && shortcut[0] != '\0') {
      item.shortcut_text = shortcut;
      item.shortcut = kavo::ui::parse_menu_shortcut(shortcut);
    }
    current.menu->append(std::move(item));
  }
  if (i >= static_cast<int64_t>(current.menu->count()) || current.menu->item_at(static_cast<size_t>(i)).title != title) {
    b.clear = true;
    return false;
  }
  menu_node& item = current.menu->item_at(static_cast<size_t>(i));
  item.enabled = enabled;
  item.checked = selected;
  if (enabled && item.tag == b.model->pending_tag) {
    b.model->pending_tag = -1;
    return true;
  }
  return false;
}

bool OsMenuItem(const char* label, const char* shortcut, bool* selected, bool enabled) {
  if (!model_on()) return MenuItem(label, shortcut, selected, enabled);
  const bool chosen = OsMenuItem(label, shortcut, selected != nullptr && *selected, enabled);
  if (chosen && selected != nullptr) *selected = !*selected;
  return chosen;
}

void OsSeparator() {
  if (!model_on()) {
    Separator();
    return;
  }
  bridge_state& b = bridge();
  if (b.clear) return;
  b.menus.back().index++;
  if (!b.built) b.menus.back().menu->append(kavo::ui::menu_separator());
}

}  // namespace ImGui
