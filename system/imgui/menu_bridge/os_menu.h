#pragma once
// The menu bridge: the application describes its menu bar every frame with these calls, shaped like
// Dear ImGui's menu functions. With ImGui::g_use_os_menu off each one forwards to its Dear ImGui
// function. On, they keep the menu model (system/imgui/shell_menu.h) in step: the first frame builds
// the described menus between the shell's application and Window menus, later frames only verify the
// structure, refresh enabled and check states and report clicks; a frame whose description differs
// from what was built returns false from every later call, the built menus are removed at its end and
// the next frame builds them again (tags restart at 1). OsEndMainMenuBar then draws the whole model as
// Dear ImGui's main menu bar. Main thread only.
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

#include "system/imgui/shell_menu.h"

namespace ImGui {

// The model the calls keep; the shell passes its g_shell_menu once its menus exist.
void OsMenuInitialize(kavo::ui::shell_menu_model& model);
void OsMenuShutDown();

bool OsBeginMainMenuBar();
void OsEndMainMenuBar();
bool OsBeginMenu(const char* label, bool enabled = true, bool help_menu = false);
void OsEndMenu();
// True in the frame after the user chose the item (or pressed its shortcut), once, when it is enabled.
bool OsMenuItem(const char* label, const char* shortcut = nullptr, bool selected = false, bool enabled = true);
// As above; when it returns true *selected has been inverted. A null pointer reads as false.
bool OsMenuItem(const char* label, const char* shortcut, bool* selected, bool enabled = true);
void OsSeparator();
bool get_use_os_menu();

// Tests: each menu title and item the bar draws, with its rectangle, as a user would find it.
using OsMenuItemRectHook = std::function<void(const kavo::ui::menu_node& node, const ImRect& rect)>;
void OsMenuSetItemRectHook(OsMenuItemRectHook hook);

}  // namespace ImGui
