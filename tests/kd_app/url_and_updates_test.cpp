// What the display application does with the URLs of an open request, and which update feed it names.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "KavoDisplay/app_linux.h"
#include "KavoDisplayCommon/config/config_utils.h"
#include "KavoDisplayCommon/updater_entry/updater_entry.h"
#include "KavoDisplayCommon/version/version.h"
#include "system/app_linux_gl/shell_state.h"
#include "tests/kd_config/config_home.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_until.h"

namespace {

// URL lists go through the application's open handler, and each outcome is read twice: as the
// number of quit lines in the captured log and as the shell's quit flag. The update tests ask a
// delegate for its feed address before and after a settings file is saved, then run a check
// through the updater entry's static functions. Both the quit flag and the updater entry outlive a
// single call, so the flag is cleared around its uses and the refusal before setup has to be
// tested first.
constexpr const char* quit_line = "app::quit:";

struct url_case {
  const char* name;
  std::vector<std::string> urls;
  size_t quits;
};

TEST(open_urls, only_the_exact_quit_url_quits_and_only_once) {
  const url_case cases[] = {
      {"quit", {"kavodisplay://quit"}, 1},
      {"capitals", {"kavodisplay://QUIT"}, 0},
      {"slash behind", {"kavodisplay://quit/"}, 0},
      {"query behind", {"kavodisplay://quit?x"}, 0},
      {"one slash", {"kavodisplay:/quit"}, 0},
      {"other scheme", {"other://quit"}, 0},
      {"empty", {""}, 0},
      {"first quit of several", {"other://quit", "kavodisplay://quit", "kavodisplay://quit"}, 1},
  };
  kd::a_linux app;
  for (const url_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag is shared by all cases: left set by "quit", it would make "capitals" fail, which
    // expects it false.
    kavo::shell::g_shell.any_thread.g_quit_requested = false;
    kavo::test::log_capture log;
    app.on_open_urls(kavo::fbvector<kavo::fbstring>(c.urls.begin(), c.urls.end()));
    // The last case holds two quit URLs but expects one line, so a repeated request in the same
    // list must not quit again.
    EXPECT_EQ(log.count(quit_line), c.quits) << log.text();
    EXPECT_EQ(kavo::shell::g_shell.any_thread.g_quit_requested.load(), c.quits > 0);
  }
  kavo::shell::g_shell.any_thread.g_quit_requested = false;
}

class update_feed : public kd::test::config_home {};

TEST_F(update_feed, follows_beta_updates_at_every_query) {
  kd::UpdaterDelegate delegate("https://updates.test/kavodisplay");
  EXPECT_EQ(delegate.feed_url_string(), "https://updates.test/kavodisplay/KavoDisplayAppcast.xml");
  kd::OfxConfig config;
  config.beta_updates = true;
  kd::ConfigUtils::save_kavo_display_ofx_config(config);
  // The same delegate answers differently once the setting is saved, so the choice of feed cannot
  // be fixed at construction.
  EXPECT_EQ(delegate.feed_url_string(), "https://updates.test/kavodisplay/KavoDisplayAppcastBETA.xml");
  // An empty base gives an empty address, not a bare "/KavoDisplayAppcast.xml".
  EXPECT_EQ(kd::UpdaterDelegate("").feed_url_string(), "");
}

TEST_F(update_feed, check_does_nothing_before_setup_and_reports_the_build_version_after) {
  std::atomic<int> reports{0};
  kavo::fbstring compared;
  const auto report = [&](const kavo::platform::updater::update_check_result& result) {
    compared = result.running_version;
    ++reports;
  };
  EXPECT_FALSE(kd::UpdaterEntry::check(report));
  kd::UpdaterEntry::setup();
  ASSERT_NE(kd::UpdaterEntry::controller(), nullptr);
  EXPECT_TRUE(kd::UpdaterEntry::controller()->updater_started());
  ASSERT_TRUE(kd::UpdaterEntry::check(report));
  ASSERT_TRUE(kavo::test::wait_until([] { return !kd::UpdaterEntry::checking(); }, std::chrono::seconds(30)));
  // This atomic load comes before the read of the plain string on purpose: seeing the count of 1
  // guarantees that the callback's earlier write to it is visible here.
  EXPECT_EQ(reports.load(), 1);
  EXPECT_EQ(compared, kd::version_text);
}

}  // namespace
