#pragma once
// What the keyboard shortcuts need from the UI frame besides handle_keys.
namespace kd {

// Tab toggles the menu bar, so Dear ImGui must not also take it to move the keyboard focus to the
// next field of the focused panel (which would start editing a slider's value). Called before the
// frame's widgets, with the UI context current; a Tab inside a text field still moves to the next one.
void keep_tab_for_the_menu_toggle();

}  // namespace kd
