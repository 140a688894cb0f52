// The keyboard shortcuts. Dear ImGui 1.86 names no key for R, G, B or Y, so the letters are read as
// GLFW keys in io.KeysDown. A GLFW key is a place on a US keyboard; the letter is what the layout types
// there (glfwGetKeyName), so the key labelled R shows red on any layout, as the menu's shortcuts do.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cctype>
#include <string>

#include "KavoDisplayCommon/main_view/main_view.h"
#include "KavoDisplayCommon/main_view/ui_frame/keys.h"

namespace kd {
namespace {

// The letters the layout puts on the keys pressed in this frame (held keys repeat), lower-cased.
std::string letters_pressed() {
  std::string letters;
  for (int key = GLFW_KEY_SPACE; key <= GLFW_KEY_WORLD_2; ++key) {
    if (!ImGui::IsKeyPressed(key, true)) continue;
    const char* name = glfwGetKeyName(key, 0);
    if (name != nullptr && name[0] != '\0' && name[1] == '\0')
      letters += static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  }
  return letters;
}

bool pressed(int imgui_key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(imgui_key), true); }

}  // namespace

void keep_tab_for_the_menu_toggle() {
  const ImGuiContext& context = *ImGui::GetCurrentContext();
  if (ImGui::GetIO().WantTextInput || !pressed(ImGuiKey_Tab)) return;
  if (context.NavMoveSubmitted && (context.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) != 0) ImGui::NavMoveRequestCancel();
}

void MainView::handle_keys() {
  // Escape leaves the full-window preview, and nothing else is read in that frame.
  if (settings.view_mode == 1 && pressed(ImGuiKey_Escape)) {
    set_view_mode(kd::view_mode::main_layout);
    return;
  }
  // A text field has the keyboard: its letters are text.
  if (ImGui::GetIO().WantTextInput) return;
  if (pressed(ImGuiKey_Tab)) toggle_buttons();
  const std::string letters = letters_pressed();
  if (letters.empty()) return;
  const auto typed = [&letters](char letter) { return letters.find(letter) != std::string::npos; };
  if (typed('r')) toggle_mode(1);
  if (typed('g')) toggle_mode(2);
  if (typed('b')) toggle_mode(3);
  if (typed('y')) toggle_mode(4);
  if (typed('c')) {
    settings.color_mode = 0;
    save_runtime_config();
  }
}

}  // namespace kd
