// Menu shortcuts: the shortcut texts the parser reads, and dispatch through the model as the window's
// key callback does it (the character the layout gives the key, and the modifiers held).
#include <gtest/gtest.h>

#include "system/imgui/menu_bridge/os_menu.h"
#include "tests/imgui/ui_frames.h"

namespace kavo_menu_shortcuts_test {

using namespace kavo::ui;

// Checks how a shortcut text becomes a key with modifiers, and how a key press then finds and runs
// a menu item. The first test feeds texts straight to the parser. The second builds a shell menu
// model, hands it to the ImGui menu bridge, adds a View menu by drawing one frame, and sends
// presses through shortcut_item and activate_menu_item. An activated item shows up either through
// its own action or through its OsMenuItem call returning true when the bar is next drawn.
TEST(menu_shortcut, parser_table) {
  struct parse_case {
    const char* text;
    char key;
    unsigned names;
    unsigned modifiers;
    bool bound;
  };
  // Cmd and Ctrl give the same modifier, shortcut_control, while names keeps which word was
  // written. A key word without a match falls back to its last character in lower case, so
  // Cmd+Plus yields 's' and Ctrl+F5 yields '5'; the modifiers are still read, but bound stays
  // false.
  const parse_case cases[] = {
      {"Cmd+Shift+T", 't', shortcut_name_command | shortcut_name_shift, shortcut_control | shortcut_shift, true},
      {"ctrl+alt+period", '.', shortcut_name_control | shortcut_name_option, shortcut_control | shortcut_alt, true},
      {"Opt+Comma", ',', shortcut_name_option, shortcut_alt, true},
      {"Tab", '\t', 0, 0, false},  // no modifier: not bound
      {"Esc", 'c', 0, 0, false},   // no name matches: its last letter, and not bound
      {"Ctrl+Q", 'q', shortcut_name_control, shortcut_control, true},
      {"Cmd+Backslash", '\\', shortcut_name_command, shortcut_control, true},
      {"Cmd+Slash", '/', shortcut_name_command, shortcut_control, true},
      {"Cmd+LeftBracket", '[', shortcut_name_command, shortcut_control, true},
      {"Cmd+Plus", 's', shortcut_name_command, shortcut_control, false},
      {"Ctrl+F5", '5', shortcut_name_control, shortcut_control, false},
      {"Cmd+Enter", 'r', shortcut_name_command, shortcut_control, false},
  };
  for (const parse_case& c : cases) {
    SCOPED_TRACE(c.text);
    const menu_shortcut s = parse_menu_shortcut(c.text);
    EXPECT_EQ(s.key, c.key);
    EXPECT_EQ(s.names, c.names);
    EXPECT_EQ(s.modifiers, c.modifiers);
    EXPECT_EQ(s.bound, c.bound);
  }
}

void describe_test_menu(bool& triggered) {
  ImGui::OsBeginMainMenuBar();
  if (ImGui::OsBeginMenu("View")) {
    ImGui::OsMenuItem("Fullscreen preview", "Esc");
    // The item call stands before the ||, so it runs even when triggered is already true, and a
    // true from an earlier frame is kept.
    triggered = ImGui::OsMenuItem("Flip", "Cmd+Shift+T") || triggered;
    ImGui::OsMenuItem("Debug", "Ctrl+D", false, false);
    ImGui::OsEndMenu();
  }
  ImGui::OsEndMainMenuBar();
}

TEST(menu_shortcut, dispatch_through_the_model) {
  kavo::test::ui_frames ui;
  shell_menu_model model = build_shell_menu_model("kavo-test", false);
  int quits = 0;
  // Entry 0 of menu 0 is Quit; with this action Ctrl+Q adds to a counter.
  model.bar.item_at(0).item_at(0).action = [&] { ++quits; };
  ImGui::OsMenuInitialize(model);
  bool triggered = false;
  // This frame puts the View items into the model; the presses below search them along with the
  // shell's own items.
  ui.frame([&] { describe_test_menu(triggered); }, false);

  struct press_case {
    const char* name;
    const char* character;
    unsigned modifiers;
    bool acts;
  };
  const press_case presses[] = {
      {"bare C", "c", 0, false},
      {"Escape: no character", nullptr, 0, false},
      {"a disabled item's shortcut", "d", shortcut_control, false},
      {"Ctrl+Q", "q", shortcut_control, true},
  };
  for (const press_case& p : presses) {
    SCOPED_TRACE(p.name);
    const menu_node* item = shortcut_item(model, p.character, p.modifiers);
    EXPECT_EQ(item != nullptr, p.acts);
    if (item != nullptr) activate_menu_item(model, *item);
  }
  EXPECT_EQ(quits, 1) << "Ctrl+Q runs the application menu's Quit";
  EXPECT_EQ(model.pending_tag, -1) << "nothing else triggered";

  // Frames that draw no bar: the shortcut still reaches the item, which reports it when next visited.
  ui.frame([] {}, false);
  const menu_node* flip = shortcut_item(model, "T", shortcut_control | shortcut_shift);
  ASSERT_NE(flip, nullptr);
  activate_menu_item(model, *flip);
  ui.frame([] {}, false);
  // Two frames have passed without the bar since the activation, so the press has to stay pending
  // until Flip is described again.
  ui.frame([&] { describe_test_menu(triggered); }, false);
  EXPECT_TRUE(triggered);
  ImGui::OsMenuShutDown();
}

}  // namespace kavo_menu_shortcuts_test
