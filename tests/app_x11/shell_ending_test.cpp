// Ways a run ends that must never leave the process hanging, each in a process of its own
// (helpers/shell_run.cpp): an exception from the application's draw still runs the close path once and
// leaves run; a termination signal cancels a modal file dialog that is up; a dialog asked for after the
// main loop has ended is refused instead of waiting for a loop that is gone.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;

// Generous: a run under a loaded machine takes a few seconds; a hang takes for ever.
constexpr auto run_limit = 60s;

kavo::test::child_options shell_run(const char* scenario, const kavo::test::temp_dir& folder) {
  kavo::test::child_options options;
  options.argv = {KAVO_SHELL_RUN_HELPER, scenario, folder.file("shell.log")};
  options.set_env = {{"XDG_RUNTIME_DIR", folder.path()}, {"XDG_DATA_HOME", folder.path()}};
  return options;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST(shell_ending, an_exception_from_draw_runs_the_close_path_once_and_leaves_run) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const kavo::test::temp_dir folder;
  const kavo::test::child_result result = kavo::test::run_child(shell_run("throw-in-draw", folder), run_limit);
  ASSERT_TRUE(result.started);
  EXPECT_FALSE(result.timed_out) << result.output;
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("calls: on_entry init shutdown on_exit\n"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("run threw: draw failed on purpose\n"), std::string::npos) << result.output;
  const std::string log = kavo::test::file_contents(folder.file("shell.log"));
  EXPECT_EQ(count_of(log, "Caught std::exception: draw failed on purpose"), 1u) << log;
}

TEST(shell_ending, a_termination_signal_cancels_an_open_file_dialog_and_the_run_closes_in_order) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const kavo::test::temp_dir folder;
  kavo::test::background_child child;
  ASSERT_TRUE(child.start(shell_run("dialog-in-draw", folder)));
  // The layer's line right before the dialog's own loop takes over the main thread.
  ASSERT_TRUE(kavo::test::wait_until([&] { return child.output().find("open run begin") != std::string::npos; },
                                     run_limit))
      << child.output();
  kill(child.pid(), SIGTERM);
  ASSERT_TRUE(child.wait_for_exit(run_limit)) << "the dialog held the run: " << child.output();
  const std::string& output = child.ended().output;
  EXPECT_EQ(child.ended().exit_code, 0) << output;
  EXPECT_NE(output.find("dialog returned nothing\n"), std::string::npos) << output;
  EXPECT_NE(output.find("calls: on_entry init shutdown on_exit\nrun returned\n"), std::string::npos) << output;
  const std::string log = kavo::test::file_contents(folder.file("shell.log"));
  EXPECT_NE(log.find("Received SIGTERM, gracefully shutting down..."), std::string::npos) << log;
}

TEST(shell_ending, a_dialog_asked_for_after_the_main_loop_ended_is_refused_at_once) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  const kavo::test::temp_dir folder;
  const kavo::test::child_result result = kavo::test::run_child(shell_run("dialog-at-shutdown", folder), run_limit);
  ASSERT_TRUE(result.started);
  EXPECT_FALSE(result.timed_out) << result.output;
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("worker's dialog returned nothing\n"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("calls: on_entry init shutdown on_exit\nrun returned\n"), std::string::npos)
      << result.output;
  const std::string log = kavo::test::file_contents(folder.file("shell.log"));
  EXPECT_NE(log.find("file_dialogs: the open dialog is refused: no main loop serves dialogs"), std::string::npos) << log;
}

}  // namespace
