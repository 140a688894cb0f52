/*
 * Ties the shell's menu model to the gallery window: actions for the window are attached to the
 * model's items, and key presses are looked up in the same model through g_model. The model
 * belongs to the caller and must outlive stop_gallery_menu, since g_model keeps only its address.
 */
#include "tools/ui_gallery/gallery_menu.h"

#include <cerrno>

#include "system/backends/kavo_imgui_impl_glfw.h"
#include "system/imgui/menu_bridge/os_menu.h"

namespace kavo::gallery {
namespace {

kavo::ui::shell_menu_model* g_model = nullptr;  // main thread

bool gallery_key_equivalent(GLFWwindow*, int key, int scancode, int mods) {
  if (g_model == nullptr) return false;
  // glfwGetKeyName gives null for keys that print nothing, Tab among them, so Tab is named by
  // hand.
  const char* character = key == GLFW_KEY_TAB ? "\t" : glfwGetKeyName(key, scancode);
  const kavo::ui::menu_node* item = kavo::ui::shortcut_item(*g_model, character, static_cast<unsigned>(mods));
  if (item == nullptr) return false;
  kavo::ui::activate_menu_item(*g_model, *item);
  return true;
}

void give_actions(kavo::ui::menu_node& menu, GLFWwindow* window) {
  for (kavo::ui::menu_node& node : menu.children) {
    if (node.is_menu) give_actions(node, window);
    switch (node.command) {
      case kavo::ui::shell_menu_command::quit:
        node.action = [window] { glfwSetWindowShouldClose(window, GLFW_TRUE); };
        break;
      case kavo::ui::shell_menu_command::minimize:
        node.action = [window] { glfwIconifyWindow(window); };
        break;
      case kavo::ui::shell_menu_command::show_all:
        node.action = [window] {
          glfwRestoreWindow(window);
          glfwFocusWindow(window);
        };
        break;
      default:
        break;  // the gallery has one window: the rest do nothing
    }
  }
}

}  // namespace

void start_gallery_menu(kavo::ui::shell_menu_model& model, GLFWwindow* window) {
  // The process name, as the Quit item names the application.
  model = kavo::ui::build_shell_menu_model(program_invocation_short_name, false);
  give_actions(model.bar, window);
  g_model = &model;
  ImGui::OsMenuInitialize(model);
  ImGui_ImplKavoGlfw_SetKeyEquivalentHandler(gallery_key_equivalent);
}

void stop_gallery_menu() {
  // The handler goes first and g_model last, so no key press is looked up in a model that has been
  // shut down.
  ImGui_ImplKavoGlfw_SetKeyEquivalentHandler(nullptr);
  ImGui::OsMenuShutDown();
  g_model = nullptr;
}

}  // namespace kavo::gallery
