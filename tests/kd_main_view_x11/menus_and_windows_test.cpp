// The main view's menus and windows under X, clicked where the UI drew them (the item rectangles the
// widget set and the menu bridge report): the menu model with and without the Developer menu; the
// language choice saved and checked; the Advanced window opened from the menu and closed by its close
// button; the About window naming the OpenGL renderer; "Fullscreen preview" switching and saving the
// view mode; "Open logs..." handing the data folder to xdg-open without ever waiting for it (a stub that
// sleeps 5 s), and one log line without xdg-open; an xdg-open that finds no handler told to the user
// with the folder's path; the message popups over the split layout, and
// "Reinstall Plugin" under a plug-in mismatch running an installer that takes 2 s while frames go on.
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KavoDisplay/plugin_at_start.h"
#include "KavoDisplayCommon/config/config_utils.h"
#include "system/app_linux_gl/shell_state.h"
#include "tests/kd_main_view/message_popup_places.h"
#include "tests/kd_main_view_x11/frame_sender.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_item_finder.h"

namespace {

using kd::test::click_when_settled;
using kd::test::item_settled;
using kd::test::main_view_app;
using kd::test::road_step;
using namespace std::chrono_literals;

// Ends with a newline because tests append their own lines to it, such as show_tester. view_mode=0
// is the split layout. The reinstall test writes its own config instead, since it needs
// autoconnect2=true and a connect_id.
constexpr const char* split_layout_config = "window_w=1000\nwindow_h=640\nview_mode=0\nautoconnect2=false\n";

// Titles are copied into strings, so a test can still compare them after the app has stopped. The
// order is that of the bar.
std::vector<std::string> described_menus() {
  std::vector<std::string> titles;
  for (const kavo::ui::menu_node& node : kavo::shell::g_shell.main_thread.g_shell_menu.bar.children)
    titles.emplace_back(node.title.c_str());
  // The first title depends on the process, so it is replaced by a fixed word that the expected
  // lists can name.
  if (!titles.empty()) titles.front() = "App";  // the process's name
  return titles;
}

// Searches depth first: a node is compared before its children, and the first match in menu order
// wins. The title of `menu` itself is not compared. The pointer leads into the live menu tree, so
// callers use it at once and don't keep it.
const kavo::ui::menu_node* find_node(const kavo::ui::menu_node& menu, const std::string& title) {
  for (const kavo::ui::menu_node& node : menu.children) {
    if (node.title == title.c_str()) return &node;
    if (const kavo::ui::menu_node* inner = find_node(node, title)) return inner;
  }
  return nullptr;
}

// A missing item counts as unchecked, so a false here does not prove that the item exists.
bool checked(const std::string& title) {
  const kavo::ui::menu_node* node = find_node(kavo::shell::g_shell.main_thread.g_shell_menu.bar, title);
  return node != nullptr && node->checked;
}

// The condition holds at once, so the expectations don't wait for anything. Where the UI needs
// time to react, a pause_for or a waiting step has to come before it.
road_step check_now(std::string name, std::function<void(main_view_app&)> expectations) {
  return kd::test::when(std::move(name), [](main_view_app&) { return true; }, std::move(expectations));
}

// Rests the pointer on the item, as a user opens a submenu.
road_step hover(kavo::test::ui_item_finder& finder, const std::string& label, const std::string& window) {
  // The label and window name are captured by value because the step runs long after this call
  // returned. The finder is captured by reference and must outlive the steps.
  return kd::test::when(
      "hover " + label, item_settled(finder, label, window), [&finder, label, window](main_view_app&) {
        // The optional is dereferenced unchecked because the step's condition, item_settled,
        // looked for the same label in the same window.
        const auto [x, y] = *finder.centre(label, window);
        kavo::test::child_options xdotool;
        // With --window the coordinates count from the main window's corner, as the finder's do.
        // There is no click: resting the pointer is what opens the submenu.
        xdotool.argv = {"xdotool", "mousemove", "--window",
                        std::to_string(kavo::shell::g_shell.main_thread.g_main_wnd_ref.window), std::to_string(x),
                        std::to_string(y)};
        EXPECT_EQ(kavo::test::run_child(xdotool).exit_code, 0);
      });
}

// Two clicks and a pause. ImGui names its open menu windows "##Menu_" plus a depth number, so that
// part of the name serves for menus and submenus alike. The pause lets some frames pass, so that
// the choice has taken effect before the next check.
std::vector<road_step> choose(kavo::test::ui_item_finder& finder, const std::string& menu, const std::string& item) {
  return {click_when_settled(finder, menu, "##MainMenuBar"), click_when_settled(finder, item, "##Menu_"),
          kd::test::pause_for(300ms)};
}

// `more` is taken by value so that the temporary list from choose() can be moved from, step by
// step and in order.
void append(std::vector<road_step>& steps, std::vector<road_step> more) {
  for (road_step& step : more) steps.push_back(std::move(step));
}

// ImGui keeps a window's record after the program stops submitting it, so finding the name is not
// enough. Active tells a window that is open now from one that was closed, which the check after
// closing the Advanced window relies on.
ImGuiWindow* active_window(const char* name) {
  ImGuiWindow* window = ImGui::FindWindowByName(name);
  return window != nullptr && window->Active ? window : nullptr;
}

// The place in the display order (later is in front) of the first window whose name holds `name`
// (child windows are named after their parent).
int display_order(const char* name) {
  // ImGui keeps context.Windows sorted from back to front, so an index can be compared as a depth.
  const ImGuiContext& context = *ImGui::GetCurrentContext();
  for (int i = 0; i < context.Windows.Size; ++i)
    if (std::string(context.Windows[i]->Name).find(name) != std::string::npos) return i;
  // Lies below every real index, so a popup that is missing can't compare as being in front of the
  // layout.
  return -1;
}

TEST(main_view_menus, the_model_holds_the_developer_menu_only_with_show_tester) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const struct {
    const char* show_tester;
    std::vector<std::string> menus;
  } rows[] = {
      {"false", {"App", "View", "Window", "Help"}},
      {"true", {"App", "View", "Developer", "Window", "Help"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("show_tester=") + row.show_tester);
    // The home and its config exist before the app is built, so the app starts with this row's
    // setting. Both go out of scope at the end of the row, and the next one starts afresh.
    kd::test::temporary_home home(std::string(split_layout_config) + "show_tester=" + row.show_tester + "\n");
    main_view_app app;
    std::vector<std::string> menus;
    bool tester_item = false;
    std::vector<road_step> steps = {kd::test::pause_for(500ms), check_now("read the model", [&](main_view_app&) {
                                      // Read inside a step, while the app is running and its menu
                                      // model is filled; the comparison waits until the run is
                                      // over.
                                      menus = described_menus();
                                      tester_item = find_node(kavo::shell::g_shell.main_thread.g_shell_menu.bar, "Tester");
                                    })};
    EXPECT_EQ(kd::test::run_steps(app, std::move(steps)), "");
    EXPECT_EQ(menus, row.menus);
    // Checks the item itself besides the menu titles: "Tester" must be found nowhere in the tree
    // when the setting is false.
    EXPECT_EQ(tester_item, std::string(row.show_tester) == "true");
  }
}

TEST(main_view_menus, language_windows_and_view_mode_from_the_menus) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  // show_tester=true is needed for the last steps, which open the Developer menu.
  kd::test::temporary_home home(std::string(split_layout_config) + "show_tester=true\n");
  // Declared before the app, so it is destroyed after it; the steps hold references to it.
  kavo::test::ui_item_finder finder;
  main_view_app app;
  std::string renderer;
  // Called afresh in each check, so that the saved value is compared apart from the one the view
  // holds in memory.
  const auto config = [] { return kd::ConfigUtils::read_kavo_display_ofx_config(); };
  std::vector<road_step> steps = {
      kd::test::pause_for(500ms),
      check_now("English checked", [&](main_view_app&) {
        // glGetString needs a current GL context, so the name is read in a step of the running app
        // and copied. The About step captures the string by reference and so sees the value filled
        // in here.
        renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        EXPECT_TRUE(checked("English"));
      }),
      click_when_settled(finder, "View", "##MainMenuBar"),
      hover(finder, "Language (requires restart)", "##Menu_"),
      kd::test::pause_for(300ms),
      click_when_settled(finder, "Polish", "##Menu_"),
      kd::test::pause_for(300ms),
      check_now("Polish saved and checked", [&](main_view_app&) {
        // The new language is expected in the config and in the menu's check mark at once,
        // although the menu title says that it takes a restart to apply.
        EXPECT_EQ(config().language, "pl_PL.UTF-8");
        EXPECT_TRUE(checked("Polish"));
        EXPECT_FALSE(checked("English"));
      }),
  };
  append(steps, choose(finder, "View", "Advanced settings..."));
  steps.push_back(check_now("the Advanced window opens", [&](main_view_app& a) {
    EXPECT_TRUE(a.main_view().ui.advanced_open);
    // The icon character is part of the ImGui window name, so the lookup fails without it.
    ImGuiWindow* window = active_window("\uf013 Advanced");
    // ASSERT_NE returns from this lambda alone. It keeps the null window from reaching
    // close_button; the later steps still run.
    ASSERT_NE(window, nullptr);
    const ImVec2 close = kd::test::close_button(window);
    kd::test::click_main_window(static_cast<int>(close.x), static_cast<int>(close.y));
  }));
  steps.push_back(kd::test::pause_for(300ms));
  steps.push_back(check_now("its close button closes it", [&](main_view_app& a) {
    // Checks the view's flag and the drawn window separately, since one could change without the
    // other.
    EXPECT_FALSE(a.main_view().ui.advanced_open);
    EXPECT_EQ(active_window("\uf013 Advanced"), nullptr);
  }));
  append(steps, choose(finder, "Help", "About"));
  // This step has no expectations of its own: it is done once the renderer's name is found among
  // the items of the About window.
  steps.push_back(kd::test::when("the About window names the renderer", [&](main_view_app&) {
    return finder.find(renderer, "Kavo Display | About").has_value();
  }));
  // The same item toggles: this choice takes view_mode from 0 to 1, and the second one below takes
  // it from 1 back to 0. Each time the view's setting and the saved config must agree.
  append(steps, choose(finder, "View", "Fullscreen preview"));
  steps.push_back(check_now("the full-window preview, saved", [&](main_view_app& a) {
    EXPECT_EQ(a.main_view().settings.view_mode, 1);
    EXPECT_EQ(config().view_mode, 1);
    EXPECT_TRUE(checked("Fullscreen preview"));
  }));
  append(steps, choose(finder, "View", "Fullscreen preview"));
  steps.push_back(check_now("the split layout again, saved", [&](main_view_app& a) {
    EXPECT_EQ(a.main_view().settings.view_mode, 0);
    EXPECT_EQ(config().view_mode, 0);
  }));
  append(steps, choose(finder, "Developer", "Tester"));
  steps.push_back(check_now("Tester toggles its window", [&](main_view_app& a) {
    EXPECT_TRUE(a.main_view().ui.tester_open);
    EXPECT_TRUE(checked("Tester"));
  }));
  // Twice the 60 s given to the shorter tests, because this one walks through the longest list of
  // menus.
  EXPECT_EQ(kd::test::run_steps(app, std::move(steps), 120s), "");
  // Shows that a renderer name was really read, without which the About step would have had no
  // name to look for.
  EXPECT_FALSE(renderer.empty());
}

// An xdg-open of the test's own, first on PATH until the test ends; `body` is its shell script.
struct xdg_open_on_path {
  explicit xdg_open_on_path(const std::string& body) {
    // The stream is a temporary that closes at the end of this statement. The script is therefore
    // complete and no longer open for writing when it is run; Linux refuses to execute a file that
    // is still open for writing.
    std::ofstream(script()) << "#!/bin/sh\n" << body;
    chmod(script().c_str(), 0755);
    put_first();
  }
  // The body runs before the members are destroyed, so PATH stops naming the folder before the
  // folder object goes.
  ~xdg_open_on_path() { setenv("PATH", old_path.c_str(), 1); }
  // A copy would restore PATH a second time, at a moment of its own.
  xdg_open_on_path(const xdg_open_on_path&) = delete;
  xdg_open_on_path& operator=(const xdg_open_on_path&) = delete;
  std::string script() const { return folder.path() + "/xdg-open"; }
  // Builds on old_path and not on the current PATH, so calling it again after a test has replaced
  // PATH gives the same value and does not stack folders.
  void put_first() const { setenv("PATH", (folder.path() + ":" + old_path).c_str(), 1); }

  // The order of the members matters: both are initialised before the constructor's body runs, so
  // old_path holds the PATH from before the change.
  kavo::test::temp_dir folder;
  std::string old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
};

TEST(main_view_menus, open_logs_never_waits_for_the_opener) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kd::test::temporary_home home(split_layout_config);
  kavo::test::temp_dir empty_folder;
  // It records its arguments, one a line, and stays 5 s as a file manager started in the foreground would.
  const xdg_open_on_path opener("for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$0.args\"\nsleep 5\n");
  // In the stub "$0" is the path it was started by, so "$0.args" is this file. The arguments are
  // written before the sleep and can be read while the stub is still running.
  const std::string args_file = opener.script() + ".args";
  kavo::test::log_capture log;
  kavo::test::ui_item_finder finder;
  main_view_app app;

  // The longest time between two frames from the first choice until both calls were recorded.
  auto last_frame = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration longest_gap{};
  bool timing = false;
  app.on_draw = [&](main_view_app&) {
    const auto now = std::chrono::steady_clock::now();
    // last_frame moves on even while timing is off, so the first measured gap starts at the frame
    // before and not at the start of the app.
    if (timing) longest_gap = std::max(longest_gap, now - last_frame);
    last_frame = now;
  };
  // Reads the file again on each call. Until the stub has created it, the stream fails to open and
  // the list is empty.
  const auto recorded = [&] {
    std::vector<std::string> lines;
    std::ifstream in(args_file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  std::vector<road_step> steps = {kd::test::pause_for(500ms), check_now("start timing", [&](main_view_app&) { timing = true; })};
  append(steps, choose(finder, "Help", "Open logs..."));
  // The second choice follows about 300 ms after the first, well inside the first stub's 5 s, so
  // it also shows that a running opener does not hold up the next one.
  append(steps, choose(finder, "Help", "Open logs..."));
  // Timing stops once both calls are recorded, so the steps that take PATH away are not part of
  // the measured gap.
  steps.push_back(kd::test::when("both calls recorded", [&](main_view_app&) { return recorded().size() >= 2; },
                                 [&](main_view_app&) { timing = false; }));
  // Without xdg-open: PATH loses it once the click is sent, until the launch has been tried.
  steps.push_back(click_when_settled(finder, "Help", "##MainMenuBar"));
  steps.push_back(kd::test::when("Open logs... drawn", item_settled(finder, "Open logs...", "##Menu_"),
                                 [&](main_view_app&) {
                                   const auto [x, y] = *finder.centre("Open logs...", "##Menu_");
                                   kd::test::click_main_window(x, y);
                                   // Comes after the click because the click itself runs xdotool,
                                   // which is looked up on PATH too. The empty folder then leaves
                                   // no xdg-open to be found.
                                   setenv("PATH", empty_folder.path().c_str(), 1);
                                 }));
  // The log line shows that the launch was tried, so PATH can be given back without turning the
  // failed launch into a third recorded call.
  steps.push_back(kd::test::when("the launch tried", [&](main_view_app&) { return log.contains("not found on PATH"); },
                                 [&](main_view_app&) { opener.put_first(); }));
  steps.push_back(kd::test::pause_for(500ms));
  std::chrono::steady_clock::time_point quit_at;
  steps.push_back(check_now("quit", [&](main_view_app&) { quit_at = std::chrono::steady_clock::now(); }));
  EXPECT_EQ(kd::test::run_steps(app, std::move(steps), 60s), "");
  // Runs from the last step until run_steps has returned, which takes in the closing of the app.
  const auto closing = std::chrono::steady_clock::now() - quit_at;

  const std::string folder_url = "file://" + std::string(std::getenv("XDG_DATA_HOME")) + "/KavoDisplay";
  // Two lines in all: each call passed one argument, the folder's URL, and the choice made without
  // xdg-open added none.
  EXPECT_EQ(recorded(), (std::vector<std::string>{folder_url, folder_url}));
  // A bound that only catches a wait for the opener's 5 s.
  EXPECT_LT(longest_gap, 2s) << "a frame waited for xdg-open";
  EXPECT_LT(closing, 4s) << "the close waited for xdg-open";
  // One line for the one failed launch; the two that worked must not log it.
  EXPECT_EQ(log.count("not found on PATH"), 1u) << log.text();
}

// xdg-open without a handler for folders ends with status 3 ("no method available"): the user is told
// that the folder could not be opened and where it is, and the log says so too.
TEST(main_view_menus, open_logs_tells_the_folder_when_the_desktop_cannot_open_it) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kd::test::temporary_home home(split_layout_config);
  // The stub ends at once with status 3, so this test goes through the path where the opener
  // starts but reports failure.
  const xdg_open_on_path opener("echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
  kavo::test::log_capture log;
  kavo::test::ui_item_finder finder;
  main_view_app app;
  std::string told;
  kd::test::window_pixels shot;
  std::vector<road_step> steps = {kd::test::pause_for(500ms)};
  append(steps, choose(finder, "Help", "Open logs..."));
  // The message depends on the exit status of another process, so the step waits for the queue to
  // fill. The text is copied here, to be checked after the run.
  steps.push_back(kd::test::when("told", [](main_view_app& a) { return a.main_view().messages.error_messages.size() > 0; },
                                 [&](main_view_app& a) { told = a.main_view().messages.error_messages.gather().text.c_str(); }));
  steps.push_back(kd::test::pause_for(400ms));
  steps.push_back(check_now("the popup", [&](main_view_app&) {
    EXPECT_NE(kd::test::shown_popup("Runtime Error"), nullptr);
    shot = kd::test::read_main_window();
  }));
  EXPECT_EQ(kd::test::run_steps(app, std::move(steps), 60s), "");
  // The pixels stay empty if the run ended before the popup step, and then there is no picture to
  // save.
  if (!shot.rgb.empty()) kd::test::save_png(shot, home.screenshot_path("main_view_open_logs_failed"));

  const std::string folder = std::string(std::getenv("XDG_DATA_HOME")) + "/KavoDisplay";
  EXPECT_NE(told.find("Could not open the log folder."), std::string::npos) << told;
  EXPECT_NE(told.find(folder), std::string::npos) << told;
  EXPECT_EQ(log.count("Open logs: xdg-open could not open " + folder + " (exit status 3)"), 1u) << log.text();
}

TEST(main_view_menus, message_popups_show_over_the_split_layout) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kd::test::temporary_home home(split_layout_config);
  main_view_app app;
  bool confirmed = false, noted = false;
  kd::test::window_pixels error_shot;
  // The asserts come first because the order means something only when all the windows exist. A
  // failing one leaves this lambda and not the step that called it.
  const auto over_the_layout = [](const char* title) {
    ImGuiWindow* popup = kd::test::shown_popup(title);
    ASSERT_NE(popup, nullptr) << title << " not shown";
    ASSERT_NE(active_window("##KDMainLayout"), nullptr) << "no split layout under " << title;
    // A missing card would have the order -1, and any popup would then pass as being in front of
    // it.
    ASSERT_GE(display_order("##kd_right"), 0) << "no cards";
    EXPECT_GT(display_order(title), display_order("##KDMainLayout")) << title << " is drawn below the layout";
    // The cards are child windows with their own places in the display order, so being in front of
    // the layout does not settle this by itself.
    EXPECT_GT(display_order(title), display_order("##kd_right")) << title << " is drawn below the cards";
  };
  const auto click_ok = [](const char* title) {
    const ImVec2 ok = kd::test::ok_button(kd::test::shown_popup(title));
    kd::test::click_main_window(static_cast<int>(ok.x), static_cast<int>(ok.y));
  };
  std::vector<road_step> steps = {
      kd::test::pause_for(500ms),
      check_now("queue both", [&](main_view_app& a) {
        // Both are queued in the same step, so the notice is already waiting while the error is
        // being confirmed. The callbacks set the flags that later steps wait for.
        a.main_view().queue_error_msg("Something failed", [&] { confirmed = true; });
        a.main_view().queue_info_msg("Something to note", [&] { noted = true; });
      }),
      kd::test::pause_for(400ms),
      check_now("the error over the panels", [&](main_view_app&) {
        over_the_layout("Runtime Error");
        // The picture is taken before the click, which closes the popup.
        error_shot = kd::test::read_main_window();
        click_ok("Runtime Error");
      }),
      kd::test::when("OK cleared the error", [&](main_view_app&) { return confirmed; }),
      kd::test::pause_for(400ms),
      check_now("the notice over the panels", [&](main_view_app& a) {
        EXPECT_EQ(a.main_view().messages.error_messages.size(), 0u);
        EXPECT_EQ(kd::test::shown_popup("Runtime Error"), nullptr);
        over_the_layout("Information");
        click_ok("Information");
      }),
      kd::test::when("OK cleared the notice", [&](main_view_app&) { return noted; }),
      kd::test::pause_for(300ms),
      check_now("nothing left", [&](main_view_app& a) {
        EXPECT_EQ(a.main_view().messages.info_messages.size(), 0u);
        EXPECT_EQ(kd::test::shown_popup("Information"), nullptr);
      }),
  };
  EXPECT_EQ(kd::test::run_steps(app, std::move(steps), 60s), "");
  if (!error_shot.rgb.empty()) kd::test::save_png(error_shot, home.screenshot_path("main_view_error_over_layout"));
}

// The start's plug-in update failed (here for want of pkexec while the folder refused the user): the window
// is up and the reason comes as one error popup over the layout.
TEST(main_view_menus, a_failed_plugin_update_at_start_shows_its_reason) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kd::test::temporary_home home(split_layout_config);
  kavo::test::temp_dir dir;
  const std::string bundle = dir.path() + "/source/" + kd::PluginUpdater::OfxFilename;
  // The binary lies some folders deep inside the bundle, so its parent folders are created first;
  // the stream on the next line would not create them.
  std::filesystem::create_directories(std::filesystem::path(bundle + "/" + kd::PluginUpdater::BinaryPath).parent_path());
  std::ofstream(bundle + "/" + kd::PluginUpdater::BinaryPath) << "binary";
  main_view_app app;
  // The update is started in after_init because it reports to the main view, which has to exist by
  // then.
  app.after_init = [&](main_view_app& a) {
    kd::plugin_install_options options;
    options.plugin_dir = dir.path() + "/plugins";
    // Pins the user to non-root, so the outcome is the same when the tests themselves run as root.
    options.is_root = [] { return false; };
    // Nothing is created at this path, so the attempt to get higher rights finds no pkexec.
    options.pkexec = dir.path() + "/no-pkexec-here";
    options.helper = dir.path() + "/helper";
    // The copy step is made to fail with EACCES and the other steps get 0, so the refusal does not
    // depend on real folder permissions.
    options.before_step = [](kd::replace_step step) { return step == kd::replace_step::copy ? EACCES : 0; };
    kd::start_plugin_update(a.main_view(), dir.path() + "/source", options);
  };
  kd::test::window_pixels shot;
  std::vector<road_step> steps = {
      kd::test::when("the error shown", [](main_view_app&) { return kd::test::shown_popup("Runtime Error") != nullptr; }),
      kd::test::pause_for(300ms),
      check_now("its reason", [&](main_view_app& a) {
        const std::string told = a.main_view().messages.error_messages.gather().text;
        // The failure has to arrive as a single message, not as one for the refused copy and
        // another for the missing pkexec.
        EXPECT_EQ(a.main_view().messages.error_messages.size(), 1u);
        EXPECT_NE(told.find("The Resolve plugin could not be updated. pkexec is missing"), std::string::npos) << told;
        ASSERT_NE(active_window("##KDMainLayout"), nullptr) << "no split layout under the error";
        shot = kd::test::read_main_window();
      }),
  };
  EXPECT_EQ(kd::test::run_steps(app, std::move(steps), 60s), "");
  if (!shot.rgb.empty()) kd::test::save_png(shot, home.screenshot_path("main_view_plugin_update_failed"));
}

// Whether the window whose name holds `name` drew anything in `colour` in the last frame.
bool drew_colour(const char* name, ImU32 colour) {
  const ImGuiContext& context = *ImGui::GetCurrentContext();
  for (ImGuiWindow* window : context.Windows) {
    // Inactive windows are skipped because their draw lists can still hold what an earlier frame
    // drew.
    if (!window->Active || std::string(window->Name).find(name) == std::string::npos) continue;
    // ImGui stores the packed colour in each vertex, text included, so coloured text can be found
    // without reading pixels. The match is exact, alpha included.
    for (const ImDrawVert& vertex : window->DrawList->VtxBuffer)
      if (vertex.col == colour) return true;
  }
  return false;
}

TEST(main_view_menus, reinstall_under_a_plugin_mismatch_keeps_the_frames_coming) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  // The sender and the config's connect_id use this same name, which is how the app finds this
  // peer.
  const std::string stream = kavo::test::unique_name("kd_reinstall");
  kd::test::temporary_home home("window_w=1000\nwindow_h=640\nview_mode=0\nautoconnect2=true\nconnect_id=" + stream + "\n");
  // A peer of another wire-format version: every header it sends is refused as a mismatch.
  kd::test::wire_frame other_version = kd::test::flat_frame(64, 36, 200, 40, 40);
  // Replaces just the leading bytes that the constant counts; the rest of the header stays as
  // flat_frame made it.
  std::memcpy(other_version.header.magic, "ImageHeader036", kavo::network::image_header_magic_compared);
  kd::test::frame_sender sender(stream);
  sender.stream({other_version});

  kavo::test::ui_item_finder finder;
  main_view_app app;
  // Atomic because the installer runs beside the frames while the steps read the count.
  std::atomic<int> installs{0};
  app.after_init = [&](main_view_app& a) {
    // Replaces the view's installer, so the button's whole path runs without touching an installed
    // plug-in. The 2 s sleep gives the frames time to be counted.
    a.main_view().panels.reinstall_plugin = [&](const kavo::fbstring&, std::stop_token) {
      ++installs;
      std::this_thread::sleep_for(2s);
      return kd::update_report{kd::PluginUpdater::installed, true, kd::update_failure::none};
    };
  };
  auto last_frame = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration longest_gap{};
  // At 60 frames a second, 2 s would give about 120 frames; the bound of 20 still holds at a
  // little over 10 a second.
  int frames_while_installing = 0;
  app.on_draw = [&](main_view_app& a) {
    const auto now = std::chrono::steady_clock::now();
    // Gaps count only in frames that see the task running, so the start of the app and the wait
    // for the mismatch stay out of the measurement.
    if (a.main_view().panels.reinstall_task.running()) {
      ++frames_while_installing;
      longest_gap = std::max(longest_gap, now - last_frame);
    }
    last_frame = now;
  };
  // Has to equal the colour of the panel's success text. ImGui rounds each part to a byte: 0.42
  // gives 107, 0.78 gives 199, 0.51 gives 130 and 1.0 gives 255.
  const ImU32 reinstalled_green = ImGui::ColorConvertFloat4ToU32(ImVec4(0.42f, 0.78f, 0.51f, 1.0f));
  std::vector<road_step> steps = {
      kd::test::when("the mismatch seen", [](main_view_app& a) { return a.main_view().plugin_version_mismatch(); }),
      click_when_settled(finder, "Reinstall Plugin", "##card_input"),
      kd::test::when("the installer started", [&](main_view_app&) { return installs.load() == 1; }),
      kd::test::when("its result taken", [](main_view_app& a) { return a.main_view().panels.reinstall_result == 1; }),
      kd::test::pause_for(200ms),
      check_now("the result text follows", [&](main_view_app& a) {
        // A finished task and a drawn text are separate facts: the result is taken first, and the
        // card shows it in a later frame.
        EXPECT_FALSE(a.main_view().panels.reinstall_task.running());
        EXPECT_TRUE(drew_colour("##card_input", reinstalled_green)) << "no \"Plugin reinstalled\" text";
      }),
  };
  EXPECT_EQ(kd::test::run_steps(app, std::move(steps), 60s), "");
  EXPECT_EQ(installs.load(), 1);
  // 2 s of installing at the window's rate; the bounds only catch a frame that waited for the task.
  EXPECT_GT(frames_while_installing, 20);
  // A frame that waited for the installer would leave a gap of about 2 s, twice this bound.
  EXPECT_LT(longest_gap, 1s) << "a frame waited for the installer";
}

}  // namespace
