#pragma once
// The gallery's menu model: the shell's application menu (its Quit item closes the gallery) and Window
// menu, with the gallery's described menus between them, and the key equivalents taken from the
// window's key presses before the UI sees them.
#include <GLFW/glfw3.h>

#include "system/imgui/shell_menu.h"

namespace kavo::gallery {

// Builds the model for `window`, hands it to the menu bridge and installs the key equivalents.
void start_gallery_menu(kavo::ui::shell_menu_model& model, GLFWwindow* window);
void stop_gallery_menu();

}  // namespace kavo::gallery
