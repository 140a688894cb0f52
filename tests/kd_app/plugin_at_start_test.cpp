// The start's plug-in refresh: it runs as a task of the main view, so the start never waits for pkexec;
// its lines reach the process log; a failure is told to the user once, naming its reason; the view's end
// stops a pkexec that waits for a password; and the switch that the tests starting the real program use
// leaves the plug-in folder alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "KavoDisplay/plugin_at_start.h"
#include "KavoDisplayCommon/main_view/plugin_update_texts.h"
#include "tests/support/file_contents.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

std::string make_source(const kavo::test::temp_dir& dir) {
  const std::string bundle = dir.path() + "/source/" + kd::PluginUpdater::OfxFilename;
  stdfs::create_directories(stdfs::path(bundle + "/" + kd::PluginUpdater::BinaryPath).parent_path());
  std::ofstream(bundle + "/" + kd::PluginUpdater::BinaryPath) << "binary";
  return dir.path() + "/source";
}

kd::plugin_install_options in_folder(const kavo::test::temp_dir& dir) {
  kd::plugin_install_options options;
  options.plugin_dir = dir.path() + "/plugins";
  options.is_root = [] { return false; };
  options.pkexec = dir.path() + "/no-pkexec-here";
  options.helper = dir.path() + "/helper";
  return options;
}

// The folder refuses the user, so the update turns to pkexec: a recording one that writes its pid, runs
// `then` and exits with `status`.
kd::plugin_install_options through_pkexec(const kavo::test::temp_dir& dir, int status, const std::string& then) {
  kd::plugin_install_options options = in_folder(dir);
  options.before_step = [](kd::replace_step step) { return step == kd::replace_step::copy ? EACCES : 0; };
  if (status < 0) return options;  // no pkexec
  options.pkexec = dir.path() + "/pkexec";
  std::ofstream(options.pkexec) << "#!/bin/sh\necho $$ > '" << dir.file("pid") << "'\n" << then << "\nexit " << status << "\n";
  chmod(options.pkexec.c_str(), 0755);
  return options;
}

// Takes the report as render_ui does, frame after frame, until the task is done.
bool take_until_done(kd::MainView& view) {
  return kavo::test::wait_until(
      [&] {
        view.take_plugin_update_report();
        return !view.plugin_update.at_start.running();
      },
      60s);
}

TEST(plugin_at_start, installs_with_its_lines_in_the_log_unless_switched_off) {
  for (const bool switched_off : {false, true}) {
    SCOPED_TRACE(switched_off ? "switched off" : "on");
    kavo::test::temp_dir dir;
    const kd::plugin_install_options options = in_folder(dir);
    if (switched_off) setenv("KAVO_PLUGIN_UPDATE_AT_START", "0", 1);
    kavo::test::log_capture log;
    kd::MainView view;
    kd::start_plugin_update(view, make_source(dir), options);
    unsetenv("KAVO_PLUGIN_UPDATE_AT_START");
    EXPECT_EQ(view.plugin_update.at_start.running(), !switched_off);
    ASSERT_TRUE(take_until_done(view));
    EXPECT_EQ(stdfs::exists(options.plugin_dir), !switched_off);
    EXPECT_EQ(log.contains("Trying to update plugins..."), !switched_off) << log.text();
    EXPECT_EQ(log.contains("Plugin copied " + stdfs::canonical(dir.path()).string()), !switched_off) << log.text();
    EXPECT_EQ(log.contains("Not updating plugins: KAVO_PLUGIN_UPDATE_AT_START=0"), switched_off) << log.text();
    EXPECT_EQ(view.messages.error_messages.size(), 0u);
  }
}

// The start goes on while pkexec waits (here for a gate the test opens); what pkexec answers then is told
// once, as an error message that names the reason.
TEST(plugin_at_start, runs_beside_the_start_and_tells_a_failure_once_with_its_reason) {
  struct answer_case {
    const char* name;
    int status;  // -1: no pkexec
    const char* reason;
  };
  const answer_case cases[] = {
      {"dismissed", 126, "The request for administrator rights was dismissed."},
      {"not authorised", 127, "Administrator rights were not granted, or no authentication agent is running."},
      {"helper failed", 2, "The installation failed; kavo_display.log has the details."},
      {"no pkexec", -1, "pkexec is missing, so administrator rights could not be asked for."},
  };
  for (const answer_case& c : cases) {
    SCOPED_TRACE(c.name);
    kavo::test::temp_dir dir;
    const std::string gate = dir.file("gate");
    const kd::plugin_install_options options =
        through_pkexec(dir, c.status, "while [ ! -e '" + gate + "' ]; do sleep 0.05; done");
    kd::MainView view;
    kd::start_plugin_update(view, make_source(dir), options);
    if (c.status >= 0) {
      ASSERT_TRUE(kavo::test::wait_until([&] { return !kavo::test::file_contents(dir.file("pid")).empty(); }, 30s));
      view.take_plugin_update_report();
      EXPECT_TRUE(view.plugin_update.at_start.running()) << "the start waited for pkexec";
      EXPECT_EQ(view.messages.error_messages.size(), 0u);
      std::ofstream(gate) << "open";
    }
    ASSERT_TRUE(take_until_done(view));
    for (int frame = 0; frame < 3; ++frame) view.take_plugin_update_report();
    ASSERT_EQ(view.messages.error_messages.size(), 1u);
    const std::string told = view.messages.error_messages.gather().text;
    EXPECT_NE(told.find("The Resolve plugin could not be updated."), std::string::npos) << told;
    EXPECT_NE(told.find(c.reason), std::string::npos) << told;
  }
}

// The application's end while pkexec waits for a password: the view's end stops it, pkexec ends, and
// the end waits no longer than the task's bound.
TEST(plugin_at_start, the_views_end_stops_a_waiting_pkexec) {
  kavo::test::temp_dir dir;
  // Taken before the task starts: the logger is set up once, and never under a thread that logs.
  kavo::test::log_capture log;
  const kd::plugin_install_options options = through_pkexec(dir, 0, "exec sleep 60");
  auto view = std::make_unique<kd::MainView>();
  kd::start_plugin_update(*view, make_source(dir), options);
  ASSERT_TRUE(kavo::test::wait_until([&] { return !kavo::test::file_contents(dir.file("pid")).empty(); }, 30s));
  const pid_t pkexec = static_cast<pid_t>(std::stol(kavo::test::file_contents(dir.file("pid"))));
  const auto ending = std::chrono::steady_clock::now();
  view.reset();
  const auto took = std::chrono::steady_clock::now() - ending;
  const bool pkexec_ended = kill(pkexec, 0) != 0;
  if (!pkexec_ended) kill(pkexec, SIGKILL);
  EXPECT_LT(took, kd::plugin_task_stop_bound + 500ms) << "the end waited for pkexec";
  EXPECT_TRUE(pkexec_ended);
  EXPECT_TRUE(log.contains("stopped waiting for")) << log.text();
}

// The Input card's line after a failed reinstall names the reason too.
TEST(plugin_at_start, the_reinstall_line_names_the_reason) {
  for (const kd::update_failure failure : {kd::update_failure::no_pkexec, kd::update_failure::dismissed,
                                           kd::update_failure::not_authorised, kd::update_failure::failed}) {
    const std::string line = kd::reinstall_failure_message(failure);
    SCOPED_TRACE(line);
    EXPECT_EQ(line.find("Could not reinstall the plugin."), 0u);
    EXPECT_NE(line.find(kd::plugin_failure_reason(failure)), std::string::npos);
    EXPECT_FALSE(kd::plugin_failure_reason(failure).empty());
  }
  EXPECT_EQ(kd::start_update_message({kd::PluginUpdater::failed, false, kd::update_failure::stopped}), "");
  EXPECT_EQ(kd::start_update_message({kd::PluginUpdater::installed, true, kd::update_failure::none}), "");
}

}  // namespace
