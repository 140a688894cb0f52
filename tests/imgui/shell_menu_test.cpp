// The shell's menu model: titles, keys and per-frame states of the application and Window menus.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "system/imgui/shell_menu.h"

namespace {

using kavo::ui::shell_menu_command;

// Compares the shell's menu model with tables of expected items, and looks shortcuts up in it,
// without drawing a frame. The tests build a model for a program name, with or without the
// secondary window's items, and read it by position: menu 0 is the application menu, menu 1 is
// Window. Refreshing rewrites titles and check marks in an existing model from a state value,
// which may carry a text lookup for translation. Positions used in one test, such as Window items
// 4 and 5, follow from the item order that the first test fixes.
struct expected_item {
  const char* title;
  shell_menu_command command;
  const char* shortcut;
  bool separator;
};

void expect_items(const kavo::ui::menu_node& menu, const std::vector<expected_item>& expected) {
  // The count is compared first because the loop reads item_at for each expected entry. A failed
  // ASSERT leaves just this helper; the calling test goes on.
  ASSERT_EQ(menu.count(), expected.size()) << menu.title;
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].title);
    const kavo::ui::menu_node& item = menu.item_at(i);
    EXPECT_EQ(item.title, expected[i].title);
    EXPECT_EQ(item.command, expected[i].command);
    EXPECT_EQ(item.shortcut_text, expected[i].shortcut);
    EXPECT_EQ(item.separator, expected[i].separator);
    EXPECT_TRUE(item.enabled);
    // A separator carries the command none, so no tag is expected of it.
    if (item.command != shell_menu_command::none) {
      EXPECT_EQ(item.tag, kavo::ui::shell_menu_tag(item.command));
    }
  }
}

TEST(shell_menu, titles_and_keys_with_and_without_the_secondary_window) {
  const std::vector<expected_item> window_items = {{"Minimize", shell_menu_command::minimize, "Ctrl+M", false},
                                                   {"Zoom", shell_menu_command::zoom, "", false},
                                                   {"Show All", shell_menu_command::show_all, "", false}};
  std::vector<expected_item> with_secondary = window_items;
  // The separator takes index 3, which puts the open/close item at 4 and the title bar item at 5.
  with_secondary.push_back({"", shell_menu_command::none, "", true});
  with_secondary.push_back({"Open Secondary Window", shell_menu_command::toggle_secondary_window, "", false});
  with_secondary.push_back(
      {"Hide Secondary Window Title Bar", shell_menu_command::toggle_secondary_window_title_bar, "", false});

  for (const bool secondary : {false, true}) {
    SCOPED_TRACE(secondary);
    const kavo::ui::shell_menu_model model = kavo::ui::build_shell_menu_model("KavoDisplay", secondary);
    ASSERT_EQ(model.bar.count(), 2u);
    EXPECT_EQ(model.bar.item_at(0).title, "KavoDisplay");
    expect_items(model.bar.item_at(0), {{"Quit KavoDisplay", shell_menu_command::quit, "Ctrl+Q", false}});
    EXPECT_EQ(model.bar.item_at(1).title, "Window");
    // Without the secondary window the menu ends after Show All: 3 items against 6, with no
    // trailing separator.
    expect_items(model.bar.item_at(1), secondary ? with_secondary : window_items);
  }
}

TEST(shell_menu, states_follow_the_secondary_window) {
  kavo::ui::shell_menu_model model = kavo::ui::build_shell_menu_model("KavoDisplay", true);
  struct state_case {
    kavo::ui::shell_menu_state state;
    const char* toggle_title;
    bool checked;
  };
  // The first flag picks the Open or Close title and the second sets the check mark. All four
  // combinations are listed because the two are independent: a title bar can be marked hidden
  // while the window is closed.
  const state_case cases[] = {{{false, false, {}}, "Open Secondary Window", false},
                              {{true, false, {}}, "Close Secondary Window", false},
                              {{true, true, {}}, "Close Secondary Window", true},
                              {{false, true, {}}, "Open Secondary Window", true}};
  for (const state_case& c : cases) {
    // One model goes through all the states, so each refresh has to overwrite what the previous
    // one left, including turning the check mark off and on again.
    kavo::ui::refresh_shell_menu_model(model, c.state);
    const kavo::ui::menu_node& window = model.bar.item_at(1);
    EXPECT_EQ(window.item_at(4).title, c.toggle_title);
    EXPECT_EQ(window.item_at(5).checked, c.checked);
    // Item 5 shows its state by a check mark, while item 4 shows it by changing its title and
    // therefore must not be checkable.
    EXPECT_TRUE(window.item_at(5).checkable);
    EXPECT_FALSE(window.item_at(4).checkable);
  }
}

// The shell's own texts are shown in the application's language: every refresh asks the application
// for each of them by its English text, and the program's name stays as it is.
TEST(shell_menu, the_shell_s_texts_come_from_the_application_s_lookup) {
  kavo::ui::shell_menu_model model = kavo::ui::build_shell_menu_model("KavoDisplay", false);
  const std::map<std::string, std::string> polish = {
      {"Window", "Okno"}, {"Minimize", "Minimalizuj"}, {"Zoom", "Powi\u0119ksz"}, {"Show All", "Poka\u017c wszystkie"},
      {"Quit", "Zako\u0144cz"}};
  std::set<std::string> asked;
  kavo::ui::shell_menu_state state;
  // The lookup hands out pointers into polish, which is const and outlives both refreshes, so they
  // stay valid. A text missing from the map comes back as the English pointer it was asked with.
  state.text = [&](const char* english) {
    asked.insert(english);
    const auto found = polish.find(english);
    return found != polish.end() ? found->second.c_str() : english;
  };
  kavo::ui::refresh_shell_menu_model(model, state);
  const kavo::ui::menu_node& window = model.bar.item_at(1);
  EXPECT_EQ(model.bar.item_at(0).title, "KavoDisplay");
  // Only the word "Quit" is looked up; the program's name is appended to the translation. That is
  // why the set of asked texts below holds "Quit" and not "Quit KavoDisplay".
  EXPECT_EQ(model.bar.item_at(0).item_at(0).title, "Zako\u0144cz KavoDisplay");
  EXPECT_EQ(window.title, "Okno");
  EXPECT_EQ(window.item_at(0).title, "Minimalizuj");
  EXPECT_EQ(window.item_at(1).title, "Powi\u0119ksz");
  EXPECT_EQ(window.item_at(2).title, "Poka\u017c wszystkie");
  // The model was built without the secondary window, so its texts are not among those asked for.
  EXPECT_EQ(asked, (std::set<std::string>{"Window", "Minimize", "Zoom", "Show All", "Quit"}));
  // The window reference taken above is read again after this call, so the refresh has to update
  // the menus in place. An empty state must also replace the Polish titles instead of leaving
  // them.
  kavo::ui::refresh_shell_menu_model(model, {});
  EXPECT_EQ(window.title, "Window") << "without a lookup the English text";
  EXPECT_EQ(model.bar.item_at(0).item_at(0).title, "Quit KavoDisplay");
}

TEST(shell_menu, a_shortcut_is_the_layout_s_letter_with_control_alone) {
  using namespace kavo::ui;
  // Zoom, Show All and the secondary window's items have an empty shortcut text. A null or empty
  // character with Ctrl must not match them.
  const shell_menu_model model = build_shell_menu_model("KavoDisplay", true);
  constexpr unsigned ctrl = shortcut_control;
  constexpr unsigned caps_lock = 0x10u;  // reported with the modifiers, not one of them
  // The modifiers have to match exactly once bits such as Caps Lock are ignored, so Ctrl+Shift+Q
  // is not Ctrl+Q. Letter case is ignored, and the character must be a single one: "qu" does not
  // count as "q", nor do the two bytes of "é" match anything.
  const struct {
    const char* character;  // what the layout gives the key
    unsigned modifiers;
    shell_menu_command command;
  } cases[] = {
      {"q", ctrl, shell_menu_command::quit},
      {"Q", ctrl, shell_menu_command::quit},
      {"m", ctrl, shell_menu_command::minimize},
      {"q", ctrl | caps_lock, shell_menu_command::quit},
      // The key a French layout labels "a" sits where "q" is on a US keyboard: it is Ctrl+A.
      {"a", ctrl, shell_menu_command::none},
      {"z", ctrl, shell_menu_command::none},
      {"q", 0u, shell_menu_command::none},
      {"q", ctrl | shortcut_shift, shell_menu_command::none},
      {"q", ctrl | shortcut_alt, shell_menu_command::none},
      {"m", ctrl | shortcut_super, shell_menu_command::none},
      {"q", shortcut_alt, shell_menu_command::none},
      {nullptr, ctrl, shell_menu_command::none},  // a key with no character (F1, an arrow)
      {"", ctrl, shell_menu_command::none},
      {"qu", ctrl, shell_menu_command::none},
      {"\xc3\xa9", ctrl, shell_menu_command::none},  // "é"
  };
  for (const auto& c : cases) {
    const menu_node* item = shortcut_item(model, c.character, c.modifiers);
    EXPECT_EQ(item != nullptr ? item->command : shell_menu_command::none, c.command)
        << (c.character != nullptr ? c.character : "(none)") << " with modifiers " << c.modifiers;
  }
}

}  // namespace
