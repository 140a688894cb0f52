// The menu bridge over the shell's menu model on the headless UI: building, verifying, reporting
// clicks, rebuilding after a changed description, the Help menu's place, and the model switched off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/imgui/imgui_utils.h"
#include "system/imgui/menu_bridge/os_menu.h"
#include "tests/imgui/ui_frames.h"

namespace kavo_menu_bridge_test {

using kavo::test::ui_frames;
using kavo::ui::menu_node;

// What the application describes; each field a variation a frame can make.
struct description {
  const char* view_title = "View";
  bool extra_item = false;      // one more item in View
  bool extra_sub_item = false;  // one more item in Developer > Logs
  bool developer = true;
  bool help = true;
  // Unlike the other fields, a change here is no new description: the menus stay built and a
  // pending click is kept.
  bool flip_enabled = true;
};

// What the calls of one frame returned; a member stays false when its call was not reached.
struct results {
  bool flip = false;
  bool loop = false;
  bool developer_opened = false;
  bool help_opened = false;
};

// Makes one frame's menu calls in a fixed order. With `loop_flag` the Loop item uses the overload
// that inverts a bool, otherwise the one that takes the state by value.
results describe(const description& d, bool* loop_flag = nullptr) {
  results r;
  ImGui::OsBeginMainMenuBar();
  if (ImGui::OsBeginMenu(d.view_title)) {
    ImGui::OsMenuItem("Fullscreen preview", "Esc");
    // The part from ## on only tells items apart: the model's title is plain "Flip".
    r.flip = ImGui::OsMenuItem("Flip##view", "Cmd+Shift+T", false, d.flip_enabled);
    ImGui::OsSeparator();
    if (loop_flag != nullptr)
      r.loop = ImGui::OsMenuItem("Loop", nullptr, loop_flag);
    else
      ImGui::OsMenuItem("Loop", nullptr, false);
    if (d.extra_item) ImGui::OsMenuItem("Extra");
    ImGui::OsEndMenu();
  }
  // With `developer` false the call itself is skipped, which is how a menu disappears from the
  // description.
  if (d.developer && (r.developer_opened = ImGui::OsBeginMenu("Developer"))) {
    if (ImGui::OsBeginMenu("Logs")) {
      ImGui::OsMenuItem("Open log");
      if (d.extra_sub_item) ImGui::OsMenuItem("Clear log");
      ImGui::OsEndMenu();
    }
    ImGui::OsEndMenu();
  }
  if (d.help && (r.help_opened = ImGui::OsBeginMenu("Help", true, true))) {
    ImGui::OsMenuItem("About");
    ImGui::OsEndMenu();
  }
  ImGui::OsEndMainMenuBar();
  return r;
}

// One level only: the titles of the direct children, not of what lies below them.
std::vector<std::string> titles(const menu_node& menu) {
  std::vector<std::string> out;
  for (const menu_node& node : menu.children) out.emplace_back(node.title.c_str());
  return out;
}

// Every described item's title and tag, depth first.
void collect_tags(const menu_node& menu, std::vector<std::pair<std::string, int64_t>>& out) {
  for (const menu_node& node : menu.children) {
    // Menus and the shell's own entries carry no positive tag, so only the items described through
    // the bridge are listed.
    if (node.tag > 0) out.emplace_back(node.title.c_str(), node.tag);
    collect_tags(node, out);
  }
}
std::vector<std::pair<std::string, int64_t>> tags(const kavo::ui::shell_menu_model& model) {
  std::vector<std::pair<std::string, int64_t>> out;
  collect_tags(model.bar, out);
  return out;
}

// Zero stands for "not found", as described items are numbered from 1.
int64_t tag_of(const kavo::ui::shell_menu_model& model, const char* title) {
  for (const auto& [name, tag] : tags(model))
    if (name == title) return tag;
  return 0;
}

// The bridge works on this `model` from the constructor on. The destructor's body shuts it down
// before the members go, so it does not outlive the model it was given.
struct bridge_fixture {
  ui_frames ui;
  kavo::ui::shell_menu_model model = kavo::ui::build_shell_menu_model("kavo-test", false);
  bridge_fixture() { ImGui::OsMenuInitialize(model); }
  ~bridge_fixture() { ImGui::OsMenuShutDown(); }
  results frame(const description& d, bool* loop_flag = nullptr) {
    results r;
    ui.frame([&] { r = describe(d, loop_flag); }, false);
    return r;
  }
};

// Tags follow the order of the calls, depth first: "Open log" inside the submenu gets 4 before
// "About" gets 5. The separator after Flip takes no number, so Loop is 3.
const std::vector<std::pair<std::string, int64_t>> first_build = {
    {"Fullscreen preview", 1}, {"Flip", 2}, {"Loop", 3}, {"Open log", 4}, {"About", 5}};

TEST(menu_bridge, first_frame_builds_and_the_second_changes_nothing) {
  bridge_fixture f;
  f.frame({});
  // "kavo-test" and "Window" come from the shell's model; described menus go between them, except
  // Help, which goes after Window.
  EXPECT_EQ(titles(f.model.bar), (std::vector<std::string>{"kavo-test", "View", "Developer", "Window", "Help"}));
  EXPECT_EQ(tags(f.model), first_build);
  EXPECT_EQ(f.model.bar.item_at(1).item_at(1).shortcut_text, "Cmd+Shift+T");
  f.frame({});
  EXPECT_EQ(titles(f.model.bar), (std::vector<std::string>{"kavo-test", "View", "Developer", "Window", "Help"}));
  EXPECT_EQ(tags(f.model), first_build);
}

TEST(menu_bridge, without_help_window_is_last) {
  bridge_fixture f;
  description d;
  d.help = false;
  f.frame(d);
  f.frame(d);
  EXPECT_EQ(titles(f.model.bar), (std::vector<std::string>{"kavo-test", "View", "Developer", "Window"}));
}

TEST(menu_bridge, a_pending_click_is_reported_once_when_enabled) {
  bridge_fixture f;
  description d;
  f.frame(d);
  // Stands for a click in the system's menu: the tag waits in the model until the item with that
  // number is described and enabled.
  f.model.pending_tag = tag_of(f.model, "Flip");
  d.flip_enabled = false;
  EXPECT_FALSE(f.frame(d).flip);
  EXPECT_FALSE(f.frame(d).flip) << "stays pending while disabled";
  d.flip_enabled = true;
  EXPECT_TRUE(f.frame(d).flip);
  EXPECT_FALSE(f.frame(d).flip) << "once";

  bool loop = false;
  f.model.pending_tag = tag_of(f.model, "Loop");
  // Loop was built by the by-value form and is now described with a flag. That counts as the same
  // item, so nothing is rebuilt and the click arrives.
  EXPECT_TRUE(f.frame(d, &loop).loop);
  EXPECT_TRUE(loop) << "the flag form inverts its flag";
  EXPECT_FALSE(f.frame(d, &loop).loop);
  EXPECT_TRUE(loop);
}

TEST(menu_bridge, a_changed_description_rebuilds_and_drops_the_pending_click) {
  struct change_case {
    const char* name;
    description changed;
  };
  description title;
  title.view_title = "Look";
  description added;
  added.extra_item = true;
  description sub_count;
  sub_count.extra_sub_item = true;
  description removed;
  removed.developer = false;
  // Each case differs from the default description in one place, at the top level, within a menu
  // or within a submenu.
  const change_case cases[] = {
      {"title changed", title}, {"item added", added}, {"a submenu's count changed", sub_count}, {"menu removed", removed}};
  for (const change_case& c : cases) {
    SCOPED_TRACE(c.name);
    bridge_fixture f;
    f.frame({});
    f.frame({});
    // About is described last, behind each of the changes, so the mismatch is met before its click
    // could be reported.
    f.model.pending_tag = tag_of(f.model, "About");
    // In the frame that finds the mismatch the described menus are removed, leaving the shell's
    // two, and the pending tag is reset to -1; the next frame builds again.
    const results r = f.frame(c.changed);
    EXPECT_FALSE(r.help_opened) << "every call after the mismatch is false";
    EXPECT_EQ(titles(f.model.bar), (std::vector<std::string>{"kavo-test", "Window"}));
    EXPECT_EQ(f.model.pending_tag, -1);
    const results rebuilt = f.frame(c.changed);
    EXPECT_FALSE(rebuilt.flip);
    const auto rebuilt_tags = tags(f.model);
    ASSERT_FALSE(rebuilt_tags.empty());
    EXPECT_EQ(rebuilt_tags.front().second, 1) << "tags restart at 1";
    EXPECT_EQ(titles(f.model.bar).back(), "Help");
    EXPECT_FALSE(f.frame(c.changed).help_opened && f.model.pending_tag != -1);
  }
}

TEST(menu_bridge, a_user_click_on_the_bar_reaches_the_item) {
  bridge_fixture f;
  struct seen_rect {
    std::string title;
    int64_t tag;
    ImRect rect;
  };
  std::vector<seen_rect> seen;
  ImGui::OsMenuSetItemRectHook([&](const menu_node& node, const ImRect& rect) {
    seen.push_back({node.title.c_str(), node.tag, rect});
  });
  // An item not drawn in the last frame gives an empty rectangle, which the width checks below
  // turn into a clear failure.
  const auto find = [&](const char* title) {
    for (const seen_rect& s : seen)
      if (s.title == title) return s.rect;
    return ImRect();
  };
  // Clears the record first, so `find` sees only where things were drawn in the latest frame.
  const auto frame = [&] {
    seen.clear();
    return f.frame({});
  };
  frame();
  const ImRect view = find("View");
  ASSERT_GT(view.GetWidth(), 0.0f);
  // The move, the press and the release each get a frame of their own, so the UI sees them as
  // separate steps.
  f.ui.move_mouse(view.GetCenter().x, view.GetCenter().y);
  frame();
  f.ui.mouse_button(true);
  frame();
  f.ui.mouse_button(false);
  frame();
  const ImRect flip = find("Flip");
  ASSERT_GT(flip.GetWidth(), 0.0f) << "the View menu is open";
  f.ui.move_mouse(flip.GetCenter().x, flip.GetCenter().y);
  frame();
  f.ui.mouse_button(true);
  frame();
  f.ui.mouse_button(false);
  bool flipped = frame().flip;  // MenuItem reports the release; the item returns true the frame after
  // frame() stands left of the || so that the second frame runs even when the first already
  // reported the click.
  flipped = frame().flip || flipped;
  EXPECT_TRUE(flipped);
  // The hook refers to the local `seen`, so it must be gone before the test returns.
  ImGui::OsMenuSetItemRectHook(nullptr);
}

TEST(menu_bridge, with_the_model_off_every_call_is_dear_imgui_s) {
  bridge_fixture f;
  ImGui::g_use_os_menu = false;
  bool bar_begun = false;
  // Starts as true, so the false expected below has to come from OsBeginMenu.
  bool menu_open = true;
  f.ui.frame(
      [&] {
        bar_begun = ImGui::OsBeginMainMenuBar();
        if (bar_begun) {
          menu_open = ImGui::OsBeginMenu("View");
          if (menu_open) ImGui::OsEndMenu();
          ImGui::OsEndMainMenuBar();
        }
      },
      false);
  // The switch is global: it is turned back on before the fixture shuts the bridge down and other
  // tests run.
  ImGui::g_use_os_menu = true;
  EXPECT_TRUE(bar_begun);
  EXPECT_FALSE(menu_open) << "a closed Dear ImGui menu";
  EXPECT_NE(ImGui::FindWindowByName("##MainMenuBar"), nullptr);
  EXPECT_EQ(titles(f.model.bar), (std::vector<std::string>{"kavo-test", "Window"})) << "the model untouched";
}

}  // namespace kavo_menu_bridge_test
