// The main view's keyboard shortcuts, pressed as X key events (xdotool through XTest, each key held
// across frames as a person holds it): R, G, B, Y and C by the letter the layout types, saved to
// config.ini; Escape only in the full-window preview, where an R in the same frame is ignored; nothing
// while a text field has the keyboard; Tab hiding the menu bar and the work area following it. The
// same table runs under the US Dvorak layout, where every one of those letters sits on another key:
// the layout is switched on the test's own X server first, and the switch is checked in its keymap.
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KavoDisplayCommon/config/config_utils.h"
#include "system/app_linux_gl/shell_state.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/support/prerequisite.h"
#include "tests/support/x11_keymap.h"

namespace {

using kd::test::main_view_app;
using kd::test::road_step;
using kavo::test::keycode_typing;
using kavo::test::run_x_tool;

// The tools are named by full path, so a copy found elsewhere on PATH does not count.
bool have_key_tools() {
  return kavo::test::x_tools_present({"/usr/bin/xdotool", "/usr/bin/setxkbmap", "/usr/bin/xmodmap"});
}

// The keys (keysyms, several go down in one frame) held for four frames, then four frames after.
road_step press(const std::string& keys) {
  // Each call of press makes its own counter, so the same key can stand in the table several
  // times. It is shared because the step's function is const and may be copied, yet has to count
  // on from one call to the next.
  auto frame = std::make_shared<int>(0);
  return {"press " + keys, [frame, keys](main_view_app&) {
            std::vector<std::string> down = {"xdotool", "keydown"}, up = {"xdotool", "keyup"};
            std::istringstream names(keys);
            // Splitting at the blanks turns "Escape r" into one run of xdotool keydown Escape r,
            // which puts both keys down together; two runs could land in different frames.
            for (std::string name; names >> name;) {
              down.push_back(name);
              up.push_back(name);
            }
            // Calls 0 to 8 make up one press: keys down at 0, up at 4, done at 8. The calls after
            // the release give the view time to act on it before the next step checks or presses
            // again.
            const int n = (*frame)++;
            if (n == 0) run_x_tool(down);
            if (n == 4) run_x_tool(up);
            return n >= 8;
          }};
}

// A step that checks at once.
road_step check(std::string name, std::function<void(main_view_app&)> expectations) {
  return kd::test::when(std::move(name), [](main_view_app&) { return true; }, std::move(expectations));
}

struct saved_modes {
  int color_mode;
  int view_mode;
};
saved_modes saved() {
  // Read back through ConfigUtils and not from the view's settings, so a mode that changed on
  // screen but was not saved fails its check.
  const kd::OfxConfig config = kd::ConfigUtils::read_kavo_display_ofx_config();
  return {config.color_mode, config.view_mode};
}

// ImGui moves WorkPos down by the height of a main menu bar, so this tells whether the bar takes
// room.
float work_area_top() { return ImGui::GetMainViewport()->WorkPos.y; }

// Runs the key table in a split-layout window; the failures name the layout.
void run_key_table(const std::string& layout) {
  SCOPED_TRACE("layout " + layout);
  // Both modes start at 0, the values the table returns to after each group of keys.
  kd::test::temporary_home home("window_w=900\nwindow_h=560\nview_mode=0\nautoconnect2=false\ncolor_mode=0\n");
  main_view_app app;
  bool text_field = false, focus_field = false;
  char field_text[32] = "";
  app.on_draw = [&](main_view_app&) {
    if (!text_field) return;
    ImGui::SetNextWindowPos(ImVec2(20.0f, 60.0f));
    ImGui::Begin("kd test field", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    // Gives the focus to the next widget, so it has to come before InputText. The flag is cleared
    // after one frame, as asking again in each frame would keep taking the focus anew.
    if (focus_field) ImGui::SetKeyboardFocusHere();
    focus_field = false;
    ImGui::InputText("##text", field_text, sizeof field_text);
    ImGui::End();
  };
  float bar_top = 0.0f;
  const auto colour = [](main_view_app& a) { return a.main_view().settings.color_mode; };
  std::vector<road_step> steps = {
      kd::test::pause_for(std::chrono::milliseconds(500)),
      check("focus", [](main_view_app&) {
        // XTest keys go to the window that holds the X focus, so this comes before the first
        // press; --sync waits until the focus has really moved.
        const unsigned long window = kavo::shell::g_shell.main_thread.g_main_wnd_ref.window;
        run_x_tool({"xdotool", "windowfocus", "--sync", std::to_string(window)});
      }),
      kd::test::pause_for(std::chrono::milliseconds(300)),
      check("work area below the bar", [&](main_view_app&) {
        // Kept for the second Tab, which has to bring back exactly this height.
        bar_top = work_area_top();
        EXPECT_GT(bar_top, 0.0f) << "the menu bar takes no room";
      }),
      press("r"),
      check("R shows red", [&](main_view_app& a) {
        EXPECT_EQ(colour(a), 1);
        EXPECT_EQ(saved().color_mode, 1) << "R saved";
      }),
      press("r"),
      check("R again goes back", [&](main_view_app& a) {
        // R toggles: the first press went from 0 to 1, the second from 1 back to 0.
        EXPECT_EQ(colour(a), 0);
        EXPECT_EQ(saved().color_mode, 0) << "the second R saved too";
      }),
      press("r"),
      press("g"),
      check("R then G ends at green", [&](main_view_app& a) {
        // From 0, R gives 1 and G goes straight on to 2, with no return to colour in between.
        EXPECT_EQ(colour(a), 2);
        EXPECT_EQ(saved().color_mode, 2);
      }),
      press("b"),
      check("B", [&](main_view_app& a) { EXPECT_EQ(saved().color_mode, 3) << colour(a); }),
      press("y"),
      check("Y", [&](main_view_app& a) { EXPECT_EQ(saved().color_mode, 4) << colour(a); }),
      press("c"),
      check("C gives colour", [&](main_view_app& a) {
        // The mode was 4 after Y, so a 0 here can only come from C.
        EXPECT_EQ(colour(a), 0);
        EXPECT_EQ(saved().color_mode, 0);
      }),
      press("Escape"),
      check("Escape in the split layout does nothing", [&](main_view_app& a) {
        EXPECT_EQ(a.main_view().settings.view_mode, 0);
        EXPECT_EQ(saved().view_mode, 0);
      }),
      press("Tab"),
      check("Tab hides the bar", [&](main_view_app& a) {
        EXPECT_FALSE(a.main_view().ui.menu_visible);
        EXPECT_EQ(work_area_top(), 0.0f) << "the work area still leaves out a bar";
        // ImGui keeps a window it has once drawn, so finding the bar by name proves nothing;
        // Active tells whether it is still being drawn.
        EXPECT_EQ(ImGui::FindWindowByName("##MainMenuBar") != nullptr && ImGui::FindWindowByName("##MainMenuBar")->Active,
                  false);
      }),
      press("Tab"),
      check("Tab brings it back", [&](main_view_app& a) {
        EXPECT_TRUE(a.main_view().ui.menu_visible);
        EXPECT_EQ(work_area_top(), bar_top);
      }),
      check("open a text field", [&](main_view_app&) { text_field = focus_field = true; }),
      kd::test::pause_for(std::chrono::milliseconds(200)),
      check("the field has the keyboard", [&](main_view_app&) { EXPECT_TRUE(ImGui::GetIO().WantTextInput); }),
      press("r"),
      check("R in a text field is text", [&](main_view_app& a) {
        EXPECT_EQ(colour(a), 0);
        EXPECT_EQ(saved().color_mode, 0);
        // The letter in the field proves that the key arrived. Without this, a lost key would also
        // leave the mode at 0 and pass.
        EXPECT_EQ(std::string(field_text), "r") << "the key did not reach the field";
        // Takes the field away, so that it no longer claims the keys meant for the preview.
        text_field = false;
      }),
      kd::test::pause_for(std::chrono::milliseconds(200)),
      check("full-window preview", [&](main_view_app& a) {
        a.main_view().set_view_mode(kd::view_mode::fullscreen_preview);
        // Shows that 1 was saved first, so the 0 after Escape is a new save and not the value from
        // the start.
        EXPECT_EQ(saved().view_mode, 1);
      }),
      press("Escape r"),
      check("Escape leaves it, the R beside it ignored", [&](main_view_app& a) {
        EXPECT_EQ(a.main_view().settings.view_mode, 0);
        EXPECT_EQ(saved().view_mode, 0) << "Escape saved the split layout";
        // The mode was 0 before the press; an R that counted would have made it 1.
        EXPECT_EQ(colour(a), 0) << "the R of Escape's frame counted";
      }),
  };
  EXPECT_EQ(kd::test::run_steps(app, std::move(steps), std::chrono::seconds(90)), "");
}

TEST(main_view_shortcut_keys, letters_escape_tab_and_a_text_field_on_the_us_layout) {
  KAVO_REQUIRE_PREREQUISITE(have_key_tools(), "an X display, xdotool, setxkbmap and xmodmap",
                            "run under scripts/with_xvfb.sh; scripts/setup.sh installs x11-xkb-utils, "
                            "x11-xserver-utils and xdotool");
  // Set outright, because the layout belongs to the X server and not to this test, so it may be
  // another one at this point.
  run_x_tool({"setxkbmap", "-layout", "us"});
  run_key_table("us");
}

TEST(main_view_shortcut_keys, the_letters_follow_the_layout_under_dvorak) {
  KAVO_REQUIRE_PREREQUISITE(have_key_tools(), "an X display, xdotool, setxkbmap and xmodmap",
                            "run under scripts/with_xvfb.sh; scripts/setup.sh installs x11-xkb-utils, "
                            "x11-xserver-utils and xdotool");
  run_x_tool({"setxkbmap", "-layout", "us"});
  const std::vector<std::string> letters = {"r", "g", "b", "y", "c"};
  std::vector<int> us_keys;
  // The keycodes have to be read before the switch, as they are what the Dvorak ones are compared
  // with.
  for (const std::string& letter : letters) us_keys.push_back(keycode_typing(letter));
  const kavo::test::child_result switched = run_x_tool({"setxkbmap", "-layout", "us", "-variant", "dvorak"});
  // A named local lives until the test ends, after the key table. An unnamed temporary would end
  // on this line, before the table runs.
  const kavo::test::us_layout_at_scope_end restore;
  bool all_moved = true;
  std::string places;
  for (size_t i = 0; i < letters.size(); ++i) {
    const int now = keycode_typing(letters[i]);
    places += letters[i] + ": " + std::to_string(us_keys[i]) + " -> " + std::to_string(now) + "; ";
    // Each letter must have a key under both layouts and a different one under Dvorak. On the
    // usual PC keymap R goes from keycode 27 to 32. A letter that stayed in place could not tell a
    // shortcut bound to the letter from one bound to the key.
    all_moved = all_moved && us_keys[i] > 0 && now > 0 && now != us_keys[i];
  }
  // The keymap decides, not setxkbmap's exit code, which only goes into the message.
  KAVO_REQUIRE_PREREQUISITE(all_moved,
                            "an X server whose layout switches to US Dvorak (setxkbmap exited " +
                                std::to_string(switched.exit_code) + ", keycodes " + places + ")",
                            "the test needs xkb-data's Dvorak variant loaded into its X server");
  run_key_table("us dvorak");
}

}  // namespace
