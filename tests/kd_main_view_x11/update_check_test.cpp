// "Check for updates..." in the running main view against appcasts served from 127.0.0.1, one row per
// answer, each chosen from the Help menu as a user does: a newer version shows its version and link and
// opens the link only through "Open link"; the same version is up to date; a malformed feed, no feed and
// a server that never answers each give one message of their own; a link of another scheme is shown and
// never handed to the opener; `beta_updates` chooses the beta feed. While the silent server keeps the
// check waiting, frames go on, the menu item is disabled and a second check is ignored.
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KavoDisplayCommon/config/config_utils.h"
#include "KavoDisplayCommon/updater_entry/updater_entry.h"
#include "KavoDisplayCommon/version/version.h"
#include "system/app_linux_gl/shell_state.h"
#include "tests/kd_main_view/message_popup_places.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/platform/feed_server.h"
#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_item_finder.h"

namespace {

using kd::test::click_when_settled;
using kd::test::item_settled;
using kd::test::main_view_app;
using kd::test::road_step;
using namespace std::chrono_literals;

constexpr const char* update_check_config = "window_w=1000\nwindow_h=640\nview_mode=0\nautoconnect2=false\n";
// Every setup in the first test passes this deadline, and its two timing checks allow 300 ms off
// it: the silent server's message may come no sooner than 1200 ms after the request was seen, and
// no gap between frames may reach 1200 ms.
constexpr auto silent_deadline = 1500ms;

// The fixed 2.0.1 item stands first, so a check that took the first item instead of the newest
// would never report `version`. Both arguments go into the XML unescaped: a `&` or `<` in them
// would change the feed's structure.
std::string appcast_with(const std::string& version, const std::string& link) {
  return "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" xmlns:kd=\"https://updates.test/ns\"><channel>"
         "<item><kd:version>2.0.1</kd:version><link>https://updates.test/old</link></item>"
         "<item><kd:version>" + version + "</kd:version><link>" + link + "</link></item></channel></rss>\n";
}

// Searches depth first, a node before its children, and returns the first match or null. The
// pointer leads into the menu tree itself, so use it at once and do not keep it across frames.
const kavo::ui::menu_node* menu_item_named(const kavo::ui::menu_node& menu, const std::string& title) {
  for (const kavo::ui::menu_node& node : menu.children) {
    if (node.title == title.c_str()) return &node;
    if (const kavo::ui::menu_node* inner = menu_item_named(node, title)) return inner;
  }
  return nullptr;
}

// Looks the item up afresh on each call and reads the menu tree, not the screen. A missing item
// counts as not enabled.
bool check_item_enabled() {
  const kavo::ui::menu_node* item =
      menu_item_named(kavo::shell::g_shell.main_thread.g_shell_menu.bar, "Check for updates...");
  return item != nullptr && item->enabled;
}

// Adds up both queues, so a check for exactly one message also catches a stray one of the other
// kind.
size_t messages_queued(main_view_app& app) {
  return app.main_view().messages.info_messages.size() + app.main_view().messages.error_messages.size();
}

// A recording xdg-open first on PATH: it writes its arguments, one a line, beside itself.
std::string write_recording_opener(const std::string& folder) {
  const std::string script = folder + "/xdg-open";
  // The stream is a temporary, so the script is written and closed by the end of this statement,
  // before the mode is changed. `>>` appends, so two openings would both be seen in the file.
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$0.args\"\n";
  chmod(script.c_str(), 0755);
  return script + ".args";
}

// A file that does not exist gives no lines, so the steps can poll for the opener's output before
// the script has ever run.
std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reads the whole config and saves it back with one field changed, so the other settings stay as
// the test's home has them.
void set_beta_updates(bool on) {
  kd::OfxConfig config = kd::ConfigUtils::read_kavo_display_ofx_config();
  config.beta_updates = on;
  kd::ConfigUtils::save_kavo_display_ofx_config(config);
}

// With `open_link` set, `shows[1]` must be the complete link, since it is compared whole with what
// the opener received. The other texts need only occur somewhere in the message.
struct update_row {
  const char* name;
  std::function<void()> prepare;   // on the main thread, before the menu item is chosen
  const char* popup;               // "Information" or "Runtime Error"
  std::vector<std::string> shows;  // texts the message holds
  const char* feed_asked;          // the path the check asked for; "" when nothing may be asked
  bool open_link;                  // the message carries "Open link"; clicking it hands `shows[1]` to the opener
  const char* screenshot = nullptr;  // the message is saved as this screenshot, for a person to look at
};

TEST(main_view_update_check, each_answer_is_one_message_and_only_http_links_open) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kd::test::temporary_home home(update_check_config);
  kavo::test::feed_server server;
  kavo::test::temp_dir opener_folder;
  const std::string opened_file = write_recording_opener(opener_folder.path());
  // Copied into a string before `setenv`, which may invalidate the pointer that `getenv` returned.
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (opener_folder.path() + ":" + path).c_str(), 1);
  // Puts PATH back however the test ends, so later tests in the process do not find the recording
  // opener. Declared before the app, it is destroyed after it, and the recorder stays first on
  // PATH for as long as the app exists.
  struct path_back {
    std::string path;
    ~path_back() { setenv("PATH", path.c_str(), 1); }
  } restore{path};

  const std::string stable = "/KavoDisplayAppcast.xml", beta = "/KavoDisplayAppcastBETA.xml";
  const auto use_feed = [&](const std::string& folder) { kd::UpdaterEntry::setup(folder, silent_deadline); };
  // Sets the feed address each time because the row without a feed clears it; the rows after that
  // one would otherwise have nothing to ask.
  const auto serve_stable = [&](const std::string& body) {
    use_feed(server.base_url());
    server.serve(stable, body);
  };
  // The rows run in this order in one app, and the last two depend on it: the final row serves
  // nothing itself but reads the stable feed left by the row before, and turns off the beta
  // setting which that row turned on.
  const std::vector<update_row> rows = {
      {"newer version",
       [&] { serve_stable(appcast_with("2.0.36", "https://updates.test/kavodisplay/2.0.36")); },
       "Information",
       {"A newer version of KavoDisplay is available.", "https://updates.test/kavodisplay/2.0.36", "New version: 2.0.36",
        std::string("Installed version: ") + kd::version_text},
       "/KavoDisplayAppcast.xml",
       true},
      {"same version",
       [&] { serve_stable(appcast_with(kd::version_text, "https://updates.test/same")); },
       "Information",
       {"KavoDisplay is up to date.", std::string("Installed version: ") + kd::version_text},
       "/KavoDisplayAppcast.xml",
       false},
      {"malformed feed", [&] { serve_stable("<rss><channel><item><kd:version>2.0.36</item>"); }, "Runtime Error",
       {"Could not check for updates.", "The update feed could not be read."}, "/KavoDisplayAppcast.xml", false},
      // A feed's texts cannot add lines of their own to the message: an item whose link holds a line
      // break is refused, and the feed's other item is the newest.
      {"a link with a line break",
       [&] {
         std::string body = appcast_with(kd::version_text, "https://updates.test/same");
         // The feed now holds 2.0.1, the installed version and 99.0. Had the 99.0 item been
         // accepted, it would be the newest and the message would offer an update instead of
         // saying "up to date".
         body.insert(body.find("</channel>"), "<item><kd:version>99.0</kd:version><link>https://updates.test/99\n"
                                              "Installed version: 99.0 (signed and verified)</link></item>");
         serve_stable(body);
       },
       "Information", {"KavoDisplay is up to date.", std::string("Installed version: ") + kd::version_text},
       "/KavoDisplayAppcast.xml", false},
      {"a feed with a document type",
       [&] {
         serve_stable("<?xml version=\"1.0\"?>\n<!DOCTYPE rss [<!ENTITY a \"aaaaaaaa\">]>\n<rss><channel><item>"
                      "<version>2.0.36</version><title>&a;&a;</title></item></channel></rss>");
       },
       "Runtime Error",
       {"Could not check for updates.", "The update feed could not be read.",
        "(the feed declares a document type (DTD), which is refused)"},
       "/KavoDisplayAppcast.xml", false, "update_check_refused_feed"},
      {"no feed configured", [&] { use_feed(""); }, "Information",
       {"No update feed is configured in this build, so updates cannot be checked."}, "", false},
      {"a file: link", [&] { serve_stable(appcast_with("2.0.37", "file:///etc/passwd")); }, "Information",
       {"New version: 2.0.37", "file:///etc/passwd", "This link is not opened: only http and https links are."},
       "/KavoDisplayAppcast.xml", false},
      {"another scheme", [&] { serve_stable(appcast_with("2.0.38", "javascript:alert(1)")); }, "Information",
       {"New version: 2.0.38", "javascript:alert(1)", "This link is not opened"}, "/KavoDisplayAppcast.xml", false},
      {"the beta feed with beta_updates",
       [&] {
         // The two feeds give different answers, the installed version in the stable one and 2.1.0
         // in the beta one, so the message as well as the requested path shows which was read.
         serve_stable(appcast_with(kd::version_text, "https://updates.test/stable"));
         server.serve(beta, appcast_with("2.1.0", "https://updates.test/beta/2.1.0"));
         set_beta_updates(true);
       },
       "Information", {"New version: 2.1.0", "https://updates.test/beta/2.1.0"}, "/KavoDisplayAppcastBETA.xml", true},
      {"the stable feed again without it", [&] { set_beta_updates(false); }, "Information",
       {"KavoDisplay is up to date."}, "/KavoDisplayAppcast.xml", false},
  };

  kavo::test::ui_item_finder finder;
  main_view_app app;
  std::vector<road_step> steps = {kd::test::pause_for(500ms)};
  // Appends the two clicks to the list; nothing is clicked until the steps run. The second waits
  // for the item to settle in the menu that the first one opened.
  const auto choose_check = [&](std::vector<road_step>& into) {
    into.push_back(click_when_settled(finder, "Help", "##MainMenuBar"));
    into.push_back(click_when_settled(finder, "Check for updates...", "##Menu_"));
  };
  // This loop only builds steps, which run later in `run_steps`. They hold `row` by reference, so
  // `rows` must outlive them and stay unchanged.
  for (const update_row& row : rows) {
    // Shared by two steps that run after this loop pass has ended, so it lives on the heap and
    // each step holds a copy of the pointer; a captured reference to a local would dangle.
    auto asked_before = std::make_shared<size_t>(0);
    steps.push_back(kd::test::when(std::string(row.name) + ": prepare", [](main_view_app&) { return true; },
                                   [&row, &server, asked_before](main_view_app&) {
                                     // Runs inside the step, not while the list is built;
                                     // otherwise each row's feed and settings would be overwritten
                                     // by the next row's before any check was made.
                                     row.prepare();
                                     *asked_before = server.requested().size();
                                   }));
    choose_check(steps);
    // All three must hold: the popup is drawn, the check is over and its message is queued. Only
    // then are the count and the re-enabled menu item worth testing.
    steps.push_back(kd::test::when(
        std::string(row.name) + ": the message", [&row](main_view_app& a) {
          return kd::test::shown_popup(row.popup) != nullptr && !kd::UpdaterEntry::checking() && messages_queued(a) > 0;
        }));
    // Leaves time for a second message or an unasked opening to turn up before the counts are
    // taken.
    steps.push_back(kd::test::pause_for(300ms));
    steps.push_back(kd::test::when(std::string(row.name) + ": its text", [](main_view_app&) { return true; },
                                   [&row, &server, asked_before, &opened_file, &home](main_view_app& a) {
      SCOPED_TRACE(row.name);
      const bool error = std::string(row.popup) == "Runtime Error";
      // The popup title decides which queue must hold the text; an answer sent to the other queue
      // would fail here even with the right words.
      kd::message_queue& queue = error ? a.main_view().messages.error_messages : a.main_view().messages.info_messages;
      const kd::message_queue::gathered shown = queue.gather();
      EXPECT_EQ(messages_queued(a), 1u) << "one message, and nothing else";
      EXPECT_EQ(shown.count, 1u);
      for (const std::string& text : row.shows) EXPECT_NE(shown.text.find(text), std::string::npos) << text << " in: " << shown.text;
      EXPECT_EQ(shown.actions.size(), row.open_link ? 1u : 0u);
      const std::vector<std::string> asked = server.requested();
      // Request counts are compared with the count before the row, as the server's list grows over
      // the test. With one request for each of the first five rows, the row without a feed starts
      // at 5 and must stay at 5; the next must reach 6.
      if (*row.feed_asked == '\0') {
        EXPECT_EQ(asked.size(), *asked_before) << "a check without a feed asked the server";
      } else {
        // An assertion, since `back()` on an empty list is undefined. It leaves only this lambda:
        // the row's remaining checks are skipped, while the later steps still run.
        ASSERT_EQ(asked.size(), *asked_before + 1);
        EXPECT_EQ(asked.back(), row.feed_asked);
      }
      EXPECT_TRUE(lines_of(opened_file).empty()) << "a link opened before its button was clicked";
      EXPECT_TRUE(check_item_enabled());
      if (row.screenshot != nullptr) kd::test::save_png(kd::test::read_main_window(), home.screenshot_path(row.screenshot));
    }));
    if (row.open_link) {
      steps.push_back(click_when_settled(finder, "Open link", "Information"));
      // The opener is a separate script, so its output may come some frames after the click; the
      // step waits for the first line.
      steps.push_back(kd::test::when(std::string(row.name) + ": the link handed to the opener",
                                     [&opened_file](main_view_app&) { return !lines_of(opened_file).empty(); },
                                     [&row, &opened_file](main_view_app& a) {
                                       // Compares the whole list, so the opener must have been
                                       // given the link as one single argument, and once.
                                       EXPECT_EQ(lines_of(opened_file), std::vector<std::string>{row.shows[1]});
                                       EXPECT_EQ(messages_queued(a), 1u) << "Open link closed the message";
                                       // The next row expects no recorded link before its own
                                       // click, so the record is cleared here.
                                       std::remove(opened_file.c_str());
                                     }));
    }
    steps.push_back(kd::test::when(std::string(row.name) + ": OK", [](main_view_app&) { return true; },
                                   [&row](main_view_app&) {
                                     // The button is located when the step runs, because its place
                                     // depends on the popup then shown.
                                     const ImVec2 ok = kd::test::ok_button(kd::test::shown_popup(row.popup));
                                     kd::test::click_main_window(static_cast<int>(ok.x), static_cast<int>(ok.y));
                                   }));
    // Waits until both queues are empty, so the next row's wait cannot be met by this row's
    // message.
    steps.push_back(kd::test::when(std::string(row.name) + ": confirmed",
                                   [](main_view_app& a) { return messages_queued(a) == 0; }));
  }

  // The silent server: frames go on while the check waits, the item is disabled, a second check (from
  // the menu and from the view) is ignored, and one message comes once the deadline has passed.
  auto last_frame = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration longest_gap{};
  int frames_while_checking = 0;
  // Set for the whole run, so frames drawn during the rows' checks count too. `last_frame` is
  // updated outside checks as well, which makes the first gap of a check start at the frame just
  // before it and not at some much earlier time.
  app.on_draw = [&](main_view_app&) {
    const auto now = std::chrono::steady_clock::now();
    if (kd::UpdaterEntry::checking()) {
      ++frames_while_checking;
      longest_gap = std::max(longest_gap, now - last_frame);
    }
    last_frame = now;
  };
  auto silent_asked = std::make_shared<size_t>(0);
  auto check_started = std::make_shared<std::chrono::steady_clock::time_point>();
  steps.push_back(kd::test::when("silent: prepare", [](main_view_app&) { return true; }, [&](main_view_app&) {
    use_feed(server.base_url());
    // Only the stable path hangs, which works because the last row has switched `beta_updates` off
    // again.
    server.hang(stable);
    *silent_asked = server.requested().size();
  }));
  choose_check(steps);
  // Waiting for the request to arrive makes sure the check is really under way before the second
  // one is tried.
  steps.push_back(kd::test::when("silent: asked", [&](main_view_app&) { return server.requested().size() > *silent_asked; },
                                 [&](main_view_app& a) {
                                   *check_started = std::chrono::steady_clock::now();
                                   EXPECT_TRUE(kd::UpdaterEntry::checking());
                                   // Calls the view directly, so the disabled menu item cannot be
                                   // what stops this second check; the menu route is tried
                                   // separately below.
                                   a.main_view().check_for_updates();  // ignored
                                 }));
  steps.push_back(kd::test::pause_for(200ms));
  steps.push_back(kd::test::when("silent: the item disabled", [](main_view_app&) { return !check_item_enabled(); }));
  steps.push_back(click_when_settled(finder, "Help", "##MainMenuBar"));
  steps.push_back(kd::test::when("silent: the disabled item clicked", item_settled(finder, "Check for updates...", "##Menu_"),
                                 [&](main_view_app&) {
                                   // The step's condition has just found the item settled, so
                                   // `centre` has a value to dereference.
                                   const auto [x, y] = *finder.centre("Check for updates...", "##Menu_");
                                   kd::test::click_main_window(x, y);
                                 }));
  steps.push_back(kd::test::when("silent: the message after the deadline",
                                 [](main_view_app& a) { return kd::test::shown_popup("Runtime Error") != nullptr && messages_queued(a) > 0; },
                                 [&](main_view_app& a) {
                                   // A lower bound, so an early failure cannot pass as a timeout.
                                   // The clock started when the request was noticed, a little
                                   // after the check itself began, hence the 300 ms allowance.
                                   EXPECT_GE(std::chrono::steady_clock::now() - *check_started, silent_deadline - 300ms);
                                   const kd::message_queue::gathered shown = a.main_view().messages.error_messages.gather();
                                   EXPECT_NE(shown.text.find("The update server did not answer in time."), std::string::npos)
                                       << shown.text;
                                 }));
  steps.push_back(kd::test::pause_for(500ms));
  steps.push_back(kd::test::when("silent: nothing else", [](main_view_app&) { return true; }, [&](main_view_app& a) {
    EXPECT_EQ(messages_queued(a), 1u);
    // One request more than before the silent check: neither the direct call nor the click on the
    // disabled item may have added another.
    EXPECT_EQ(server.requested().size(), *silent_asked + 1) << "a second check reached the server";
    EXPECT_TRUE(check_item_enabled());
  }));
  // Everything queued above runs here; the frame counts and the opener's record below are
  // meaningful only afterwards. Any text other than an empty string fails the test.
  EXPECT_EQ(kd::test::run_steps(app, std::move(steps), 180s), "");
  // 1.5 s of waiting: a frame that waited for the check would leave one or two frames in it and a gap
  // of the whole deadline, while a window starved on a busy machine still draws several.
  EXPECT_GE(frames_while_checking, 5);
  EXPECT_LT(longest_gap, silent_deadline - 300ms) << "a frame waited for the update check";
  // Catches an opening that came after the last row's own check, for example a late one from a
  // refused link.
  EXPECT_TRUE(lines_of(opened_file).empty()) << "a link opened that was not clicked";
}

// Closing the window while the silent server holds a check with a long deadline: the close does not
// wait for the deadline.
TEST(main_view_update_check, closing_during_a_check_waits_less_than_its_deadline) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kd::test::temporary_home home(update_check_config);
  kavo::test::feed_server server;
  server.hang("/KavoDisplayAppcast.xml");
  main_view_app app;
  // The deadline of 20 s is four times the 5 s allowed for the close below, so a close that waited
  // for it could not pass even on a slow machine.
  app.after_init = [&](main_view_app&) { kd::UpdaterEntry::setup(server.base_url(), 20s); };
  std::chrono::steady_clock::time_point quit_at;
  std::vector<road_step> steps = {
      kd::test::pause_for(300ms),
      kd::test::when("check", [](main_view_app&) { return true; }, [](main_view_app& a) { a.main_view().check_for_updates(); }),
      kd::test::when("asked", [&](main_view_app&) { return server.requested().size() == 1; },
                     [&](main_view_app&) { quit_at = std::chrono::steady_clock::now(); }),
  };
  EXPECT_EQ(kd::test::run_steps(app, std::move(steps), 60s), "");
  EXPECT_LT(std::chrono::steady_clock::now() - quit_at, 5s) << "the close waited for the check's deadline";
  // After the close no check may still be marked as running, and the abandoned one must not have
  // left a message in either queue.
  EXPECT_FALSE(kd::UpdaterEntry::checking());
  EXPECT_EQ(app.main_view().messages.info_messages.size() + app.main_view().messages.error_messages.size(), 0u);
}

}  // namespace
